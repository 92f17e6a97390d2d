# fish completion for brovik-selmo. Installed as share/fish/vendor_completions.d/brovik-selmo.fish.

# Options that take a value: the word after one of them is that value, never a positional.
set -g __brovik_selmo_value_options --app --aspect --audio --duration --fps --gallery-id --height \
    --id --label --limit --model --name --note --overlay --project --rate --seconds --speed \
    --timeout --trim-end --trim-start --type --voice --width

# The words before the cursor, without the command: the verb first.
function __brovik_selmo_words
    set -l tokens (commandline -opc)
    set -e tokens[1]
    test (count $tokens) -gt 0; and printf '%s\n' $tokens
end

# Prints the positional arguments after the verb, one per line.
function __brovik_selmo_positionals
    set -l words (__brovik_selmo_words)
    set -l skip 0
    for word in $words[2..-1]
        if test $skip = 1
            set skip 0
        else if test -z "$word"; or test "$word" = -; or not string match -q -- '-*' $word
            printf '%s\n' $word
        else if contains -- $word $__brovik_selmo_value_options
            set skip 1
        end
    end
end

function __brovik_selmo_needs_verb
    test (count (__brovik_selmo_words)) -eq 0
end

# True when the verb is one of the arguments.
function __brovik_selmo_verb
    set -l words (__brovik_selmo_words)
    test (count $words) -ge 1; and contains -- $words[1] $argv
end

# __brovik_selmo_offer OPTION VERB...: the verb is one of VERB... and OPTION is not given yet,
# or OPTION takes a value and stands last, so that its value is being completed.
function __brovik_selmo_offer
    set -l words (__brovik_selmo_words)
    test (count $words) -ge 1; or return 1
    contains -- $words[1] $argv[2..-1]; or return 1
    test $argv[1] = --overlay; or not contains -- $argv[1] $words[2..-1]; and return 0
    test $words[-1] = $argv[1]; and contains -- $argv[1] $__brovik_selmo_value_options
end

# __brovik_selmo_project SUB...: the verb is project and its sub-verb is one of SUB...
function __brovik_selmo_project
    __brovik_selmo_verb project; or return 1
    set -l pos (__brovik_selmo_positionals)
    test (count $pos) -ge 1; and contains -- $pos[1] $argv
end

function __brovik_selmo_needs_subverb
    __brovik_selmo_verb project; and test (count (__brovik_selmo_positionals)) -eq 0
end

# True where a file name may stand: the document or clip of a verb that takes one.
function __brovik_selmo_wants_file
    set -l words (__brovik_selmo_words)
    test (count $words) -ge 1; or return 1
    set -l npos (count (__brovik_selmo_positionals))
    switch $words[1]
        case stitch import
            return 0
        case compose duration
            test $npos -eq 0
        case render
            test $npos -eq 0; and not contains -- --project $words[2..-1]
        case edit
            test $npos -eq 0; and not contains -- --gallery-id $words[2..-1]
        case project
            __brovik_selmo_project save; and test $npos -eq 1
        case '*'
            return 1
    end
end

complete -c brovik-selmo -f
complete -c brovik-selmo -n __brovik_selmo_wants_file -F

# Verbs, and what may stand first instead of one.
complete -c brovik-selmo -n __brovik_selmo_needs_verb -a status -d 'which suites are up (+ render engine)'
complete -c brovik-selmo -n __brovik_selmo_needs_verb -a image -d 'generate an image (studio)'
complete -c brovik-selmo -n __brovik_selmo_needs_verb -a video -d 'generate a video clip (studio)'
complete -c brovik-selmo -n __brovik_selmo_needs_verb -a music -d 'generate music (studio)'
complete -c brovik-selmo -n __brovik_selmo_needs_verb -a tts -d 'text to speech (studio)'
complete -c brovik-selmo -n __brovik_selmo_needs_verb -a render -d 'storyboard -> narrated mp4 (studio)'
complete -c brovik-selmo -n __brovik_selmo_needs_verb -a project -d 'save, list or open projects (studio)'
complete -c brovik-selmo -n __brovik_selmo_needs_verb -a compose -d 'clip timeline -> mp4'
complete -c brovik-selmo -n __brovik_selmo_needs_verb -a edit -d 'trim, speed up, overlay a clip'
complete -c brovik-selmo -n __brovik_selmo_needs_verb -a stitch -d 'join stills and clips into a video'
complete -c brovik-selmo -n __brovik_selmo_needs_verb -a gallery -d 'list the media gallery (studio)'
complete -c brovik-selmo -n __brovik_selmo_needs_verb -a import -d 'hand files to the studio'
complete -c brovik-selmo -n __brovik_selmo_needs_verb -a duration -d 'how long an audio file plays'
complete -c brovik-selmo -n __brovik_selmo_needs_verb -a help -d 'show the help text'
complete -c brovik-selmo -n __brovik_selmo_needs_verb -l help -s h -d 'show the help text'
complete -c brovik-selmo -n __brovik_selmo_needs_verb -l describe -d 'print the one-line description'
complete -c brovik-selmo -n __brovik_selmo_needs_verb -l version -s V -d 'print the version'

# project's sub-verbs.
complete -c brovik-selmo -n __brovik_selmo_needs_subverb -a save -d 'upsert a named project'
complete -c brovik-selmo -n __brovik_selmo_needs_subverb -a list -d 'saved projects (+ last render)'
complete -c brovik-selmo -n __brovik_selmo_needs_subverb -a open -d 'stage it in the Assemble editor'

# Common options. status takes --json only.
complete -c brovik-selmo -n '__brovik_selmo_offer --json status image video music tts render project compose edit stitch gallery import duration' \
    -l json -d 'print one JSON line'
complete -c brovik-selmo -n '__brovik_selmo_offer --timeout image video music tts render project compose edit stitch gallery import duration' \
    -l timeout -x -d 'seconds to wait for each reply'
complete -c brovik-selmo -n '__brovik_selmo_offer --app compose edit stitch duration' \
    -l app -x -a 'studio swift editor tauri' -d 'application that serves the call'

# image, video, music, tts.
complete -c brovik-selmo -n '__brovik_selmo_offer --model image video music' -l model -x -d 'model to use'
complete -c brovik-selmo -n '__brovik_selmo_offer --aspect image video' -l aspect -x -d 'aspect ratio'
complete -c brovik-selmo -n '__brovik_selmo_offer --duration video music' -l duration -x -d 'length in seconds'
complete -c brovik-selmo -n '__brovik_selmo_offer --voice tts' -l voice -x -d 'voice to speak with'
complete -c brovik-selmo -n '__brovik_selmo_offer --local tts' -l local -d 'use the local speech tool'
complete -c brovik-selmo -n '__brovik_selmo_offer --rate tts' -l rate -x -d 'speaking rate (with --local)'

# render and project.
complete -c brovik-selmo -n '__brovik_selmo_offer --draft render' -l draft -d 'draft a new storyboard'
complete -c brovik-selmo -n '__brovik_selmo_offer --project render' -l project -x -d 're-render a saved project'
complete -c brovik-selmo -n '__brovik_selmo_offer --name render' -l name -x -d 'name of the render'
complete -c brovik-selmo -n '__brovik_selmo_project save; and __brovik_selmo_offer --name project' \
    -l name -x -d 'project name'
complete -c brovik-selmo -n '__brovik_selmo_project save open; and __brovik_selmo_offer --id project' \
    -l id -x -d 'project id'

# edit.
complete -c brovik-selmo -n '__brovik_selmo_offer --gallery-id edit' -l gallery-id -x -d 'clip id in the media gallery'
complete -c brovik-selmo -n '__brovik_selmo_offer --trim-start edit' -l trim-start -x -d 'trim at the start (ms)'
complete -c brovik-selmo -n '__brovik_selmo_offer --trim-end edit' -l trim-end -x -d 'trim at the end (ms)'
complete -c brovik-selmo -n '__brovik_selmo_offer --speed edit' -l speed -x -d 'playback speed'
complete -c brovik-selmo -n '__brovik_selmo_offer --overlay edit' -l overlay -x -d 'text overlay as JSON (repeatable)'
complete -c brovik-selmo -n '__brovik_selmo_offer --label edit' -l label -x -d 'label for the edited clip'

# stitch.
complete -c brovik-selmo -n '__brovik_selmo_offer --audio stitch' -l audio -r -F -d 'audio track'
complete -c brovik-selmo -n '__brovik_selmo_offer --seconds stitch' -l seconds -x -d 'seconds per still'
complete -c brovik-selmo -n '__brovik_selmo_offer --width stitch' -l width -x -d 'frame width'
complete -c brovik-selmo -n '__brovik_selmo_offer --height stitch' -l height -x -d 'frame height'
complete -c brovik-selmo -n '__brovik_selmo_offer --fps stitch' -l fps -x -d 'frame rate'

# gallery and import.
complete -c brovik-selmo -n '__brovik_selmo_offer --type gallery' -l type -x -a 'image video audio' -d 'kind of media'
complete -c brovik-selmo -n '__brovik_selmo_offer --limit gallery' -l limit -x -d 'at most this many items'
complete -c brovik-selmo -n '__brovik_selmo_offer --type import' -l type -x -d 'kind of media'
complete -c brovik-selmo -n '__brovik_selmo_offer --note import' -l note -x -d 'note to keep with the media'
