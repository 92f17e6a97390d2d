#include "base/json_carry.hpp"

#include "base/bytes.hpp"
#include "base/json.hpp"
#include "base/json_compact.hpp"
#include "base/json_skip.hpp"

namespace {

// Open containers above a structured value: the batch, the message and its result, and one to
// spare.
constexpr std::size_t k_depth_above = 4;

// Finds the structured values of a text's messages. It reads a well-formed text exactly as a
// JSON reader does; on a faulty one it may find anything, which reading the rest then refuses.
class Finder {
  public:
    Finder(std::string_view text, bool copy)
        : m_begin(text.data()), m_at(text.data()), m_end(text.data() + text.size()), m_copy(copy) {}

    // False when something is in doubt.
    bool find(bool& batch) {
        space();
        batch = at('[');
        if (!batch) {
            return !at('{') || message(0);
        }
        ++m_at;
        space();
        if (at(']')) {
            return true;
        }
        for (std::size_t index = 0;; ++index) {
            space();
            if (!(at('{') ? message(index) : skip_value())) {
                return false;
            }
            space();
            if (!at(',')) {
                return true;
            }
            ++m_at;
        }
    }

    std::vector<CutText::Cut> cuts;

  private:
    bool at(char c) const { return m_at != m_end && *m_at == c; }

    void space() {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r')) {
            ++m_at;
        }
    }

    // The object at m_at, calling `on_member` with each name once the reader stands at its
    // value; `on_member` reads or skips the value.
    template <class OnMember> bool members(OnMember on_member) {
        ++m_at;
        space();
        if (at('}')) {
            ++m_at;
            return true;
        }
        for (;;) {
            space();
            const char* const name = m_at + 1;
            if (!at('"') || !skip_string()) {
                return false;
            }
            const std::string_view key(name, static_cast<std::size_t>(m_at - 1 - name));
            // A name written with an escape might read as "result".
            if (key.find('\\') != std::string_view::npos) {
                return false;
            }
            space();
            if (!at(':')) {
                return false;
            }
            ++m_at;
            space();
            if (!on_member(key)) {
                return false;
            }
            space();
            if (at('}')) {
                ++m_at;
                return true;
            }
            if (!at(',')) {
                return false;
            }
            ++m_at;
        }
    }

    // The object at m_at, whose member `name`, which may come only once, is read by
    // `read_value`; the others are skipped.
    template <class ReadValue> bool member_once(std::string_view name, ReadValue read_value) {
        bool seen = false;
        return members([&](std::string_view key) {
            if (key != name) {
                return skip_value();
            }
            if (seen) {
                return false;
            }
            seen = true;
            return read_value();
        });
    }

    bool message(std::size_t index) {
        return member_once("result", [&] { return at('{') ? result(index) : skip_value(); });
    }

    bool result(std::size_t index) {
        return member_once("structuredContent", [&] {
            if (!at('{') && !at('[')) {
                return skip_value();
            }
            auto& cut = cuts.emplace_back();
            cut.message = index;
            cut.offset = static_cast<std::size_t>(m_at - m_begin);
            const std::string_view from(m_at, static_cast<std::size_t>(m_end - m_at));
            if (m_copy) {
                // Room for the rest of the text: address space only, touched as it fills.
                reserve_for_filling(cut.text, from.size());
            }
            const auto size = copy_compact_value(from, k_max_json_depth - k_depth_above,
                                                 m_copy ? &cut.text : nullptr);
            if (!size) {
                return false;
            }
            cut.size = *size;
            m_at += *size;
            return true;
        });
    }

    bool skip_string() {
        m_at = skip_json_string(m_at, m_end);
        return m_at != nullptr;
    }

    bool skip_value() {
        m_at = skip_json_value(m_at, m_end);
        return m_at != nullptr;
    }

    const char* m_begin;
    const char* m_at;
    const char* m_end;
    bool m_copy;
};

} // namespace

std::optional<CutText> cut_structured(std::string_view text, bool copy) {
    Finder finder(text, copy);
    CutText out;
    if (!finder.find(out.batch) || finder.cuts.empty()) {
        return std::nullopt;
    }
    std::size_t cut_bytes = 0;
    for (const auto& cut : finder.cuts) {
        cut_bytes += cut.size;
    }
    reserve_for_filling(out.rest, text.size() - cut_bytes + 4 * finder.cuts.size() + k_json_padding);
    std::size_t from = 0;
    for (const auto& cut : finder.cuts) {
        out.rest.append(text.substr(from, cut.offset - from));
        out.rest.append("null");
        from = cut.offset + cut.size;
    }
    out.rest.append(text.substr(from));
    out.cuts = std::move(finder.cuts);
    return out;
}
