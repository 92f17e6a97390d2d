// A canned MCP application for the benchmarks: a single-threaded HTTP/1.1 server on 127.0.0.1
// that answers initialize, the initialized notification, tools/list and tools/call at once,
// from replies built before the first connection. It closes every connection after one reply.
//
// The request path picks the reply: /{form}/{role}
//   form  json   one JSON document, framed by Content-Length
//         sse    an event stream ("event: message\ndata: {...}\n\n"), chunked, as the official
//                SDK server sends it
//   role  studio   the studio's tools; tools/call gives a file path (and check_ffmpeg its facts)
//         editor   the editor's tools, check_ffmpeg among them
//         text     tools/call gives one large text item
//         items    tools/call gives structured content made of many small objects
//         spaced   the same items written with a blank after each ':' and ',', as Python's
//                  json.dumps writes by default
//         hold     as studio, but tools/call is never answered: the connection is held open
//         hang     nothing is ever answered
// The large replies come to about BENCH_BIG_BYTES (default 10,400,000 bytes) of body in either
// form, just under the client's 10 MiB limit. GET and DELETE get 405, as from a server that
// offers no standing stream.
//
// Usage: canned_server PORT_FILE [NOTICE_FILE]
//   Binds a free port and writes its number to PORT_FILE. With NOTICE_FILE, a line is added to it
//   for every tools/call held open, so that a driver can tell when a call is in flight.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

// The server starts no child, so where close-on-exec cannot be asked for at once (macOS) the
// plain calls serve as well.
#ifndef SOCK_CLOEXEC
#define SOCK_CLOEXEC 0
#define accept4(fd, addr, len, flags) accept(fd, addr, len)
#endif

typedef struct {
    char* data;
    size_t size;
    size_t cap;
} Buf;

static void buf_add(Buf* b, const char* data, size_t size) {
    if (b->size + size + 1 > b->cap) {
        size_t cap = b->cap ? b->cap : 4096;
        while (b->size + size + 1 > cap) {
            cap *= 2;
        }
        b->data = realloc(b->data, cap);
        if (!b->data) {
            perror("realloc");
            exit(1);
        }
        b->cap = cap;
    }
    memcpy(b->data + b->size, data, size);
    b->size += size;
    b->data[b->size] = '\0';
}

static void buf_put(Buf* b, const char* text) {
    buf_add(b, text, strlen(text));
}

static void buf_printf(Buf* b, const char* format, ...) {
    char line[512];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    buf_add(b, line, (size_t)n);
}

// A result is sent as RESULT_HEAD + result + "," "\"jsonrpc\":\"2.0\",\"id\":" + id + "}", the
// member order of the official SDK server ("result" first).
static const char k_studio_tools[] =
    "{\"tools\":["
    "{\"name\":\"generate_image_file\",\"inputSchema\":{\"type\":\"object\"}},"
    "{\"name\":\"generate_video_file\",\"inputSchema\":{\"type\":\"object\"}},"
    "{\"name\":\"generate_music_file\",\"inputSchema\":{\"type\":\"object\"}},"
    "{\"name\":\"text_to_speech\",\"inputSchema\":{\"type\":\"object\"}},"
    "{\"name\":\"render_storyboard\",\"inputSchema\":{\"type\":\"object\"}},"
    "{\"name\":\"list_gallery\",\"inputSchema\":{\"type\":\"object\"}},"
    "{\"name\":\"import_media\",\"inputSchema\":{\"type\":\"object\"}},"
    "{\"name\":\"stitch_video\",\"inputSchema\":{\"type\":\"object\"}}]}";
static const char k_editor_tools[] =
    "{\"tools\":["
    "{\"name\":\"render_video\",\"inputSchema\":{\"type\":\"object\"}},"
    "{\"name\":\"edit_video_clip\",\"inputSchema\":{\"type\":\"object\"}},"
    "{\"name\":\"stitch_video\",\"inputSchema\":{\"type\":\"object\"}},"
    "{\"name\":\"get_audio_duration\",\"inputSchema\":{\"type\":\"object\"}},"
    "{\"name\":\"check_ffmpeg\",\"inputSchema\":{\"type\":\"object\"}}]}";
static const char k_initialize[] =
    "{\"protocolVersion\":\"2025-03-26\",\"capabilities\":{\"tools\":{\"listChanged\":true}},"
    "\"serverInfo\":{\"name\":\"canned\",\"version\":\"1.0.0\"}}";
static const char k_file_result[] =
    "{\"content\":[{\"type\":\"text\",\"text\":\"generated /tmp/selmo-bench/card-1.png\"}],"
    "\"structuredContent\":{\"path\":\"/tmp/selmo-bench/card-1.png\",\"type\":\"image\","
    "\"width\":1024,\"height\":1024}}";
static const char k_ffmpeg_result[] =
    "{\"content\":[{\"type\":\"text\",\"text\":\"ffmpeg 6.0 found\"}],"
    "\"structuredContent\":{\"available\":true,\"version\":\"6.0\",\"path\":\"/usr/bin/ffmpeg\"}}";

static Buf g_big_text;  // a tools/call result holding one large text
static Buf g_big_items; // a tools/call result holding many small objects
static Buf g_spaced;    // the same kind of result, a blank after each ':' and ','

// Appends gallery items to `b` until the next would take it past `room`, then closes the result.
// `spaced` writes a blank after each ':' and ',' of the result.
static void build_items(Buf* b, size_t room, int spaced) {
    const char* const colon = spaced ? ": " : ":";
    const char* const comma = spaced ? ", " : ",";
    buf_printf(b,
               "{\"content\"%s[{\"type\"%s\"text\"%s\"text\"%s\"gallery listing\"}]%s"
               "\"structuredContent\"%s{\"items\"%s[",
               colon, colon, comma, colon, comma, colon, colon);
    for (unsigned long i = 1;; ++i) {
        char item[400];
        static const char* const k_kinds[] = {"image", "video", "audio"};
        static const char* const k_ext[] = {"png", "mp4", "wav"};
        const char* k = k_kinds[i % 3];
        const char* e = k_ext[i % 3];
        int n = snprintf(item, sizeof item,
                         "%s{\"id\"%s\"%ss/card-%07lu.%s\"%s\"type\"%s\"%s\"%s"
                         "\"path\"%s\"/home/user/Selmo/out/%ss/card-%07lu.%s\"%s\"bytes\"%s%lu%s"
                         "\"modified\"%s\"2025-05-%02luT10:%02lu:%02lu.000Z\"%s\"mtime\"%s%lu}",
                         i == 1 ? "" : comma, colon, k, i, e, comma, colon, k, comma, colon, k, i,
                         e, comma, colon, 40000 + (i * 7919) % 900000, comma, colon, 1 + i % 28,
                         i % 60, (i / 60) % 60, comma, colon, 1746093600000UL + i * 1000);
        if (b->size + (size_t)n + 3 > room) {
            break;
        }
        buf_add(b, item, (size_t)n);
    }
    buf_put(b, "]}}");
}

// Fills the large results so that a whole reply body comes close to `target` bytes.
static void build_big(size_t target) {
    // Reply overhead around the result: the SSE framing is the larger, about 60 bytes.
    const size_t room = target - 100;

    static const char* const k_words[] = {"frame", "clip",  "render", "scene",  "cut",
                                          "fade",  "audio", "track",  "encode", "pass"};
    buf_put(&g_big_text, "{\"content\":[{\"type\":\"text\",\"text\":\"");
    const size_t text_end = room - 4; // leaves room for "\"}]}"
    unsigned long line = 0;
    while (g_big_text.size < text_end - 120) {
        // A log-like line: mostly ASCII, a quoted word, one non-ASCII character, escaped end.
        buf_printf(&g_big_text,
                   "%06lu %s %s: pts=%lu.%03lu size=%lu note=\\\"ok\\\" \xe2\x80\x94 step %lu of "
                   "the render\\n",
                   line, k_words[line % 10], k_words[(line / 10) % 10], line / 25, line % 1000,
                   40000 + (line * 7919) % 20000, line % 97);
        ++line;
    }
    while (g_big_text.size < text_end) {
        buf_put(&g_big_text, ".");
    }
    buf_put(&g_big_text, "\"}]}");

    build_items(&g_big_items, room, 0);
    build_items(&g_spaced, room, 1);
}

// Reads one request head and body. Returns 0 on success.
static int read_request(int fd, Buf* req, size_t* body_at, size_t* body_len) {
    req->size = 0;
    if (req->data) {
        req->data[0] = '\0';
    }
    char chunk[65536];
    char* end = NULL;
    while (!(end = req->data ? strstr(req->data, "\r\n\r\n") : NULL)) {
        ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return -1;
        }
        buf_add(req, chunk, (size_t)got);
    }
    *body_at = (size_t)(end - req->data) + 4;
    *body_len = 0;
    for (char* line = strstr(req->data, "\r\n"); line && line < end;
         line = strstr(line + 2, "\r\n")) {
        if (strncasecmp(line + 2, "content-length:", 15) == 0) {
            *body_len = strtoul(line + 17, NULL, 10);
        }
    }
    while (req->size < *body_at + *body_len) {
        ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return -1;
        }
        buf_add(req, chunk, (size_t)got);
    }
    return 0;
}

static void send_all(int fd, struct iovec* iov, int count) {
    while (count > 0) {
        ssize_t put = writev(fd, iov, count);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        size_t left = (size_t)put;
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = (char*)iov->iov_base + left;
            iov->iov_len -= left;
        }
    }
}

// Copies the JSON text after `"name":` (a number, or a string with its quotes) into `out`.
static void member_text(const char* body, const char* name, char* out, size_t size) {
    out[0] = '\0';
    char key[64];
    snprintf(key, sizeof key, "\"%s\":", name);
    const char* at = strstr(body, key);
    if (!at) {
        return;
    }
    at += strlen(key);
    size_t n = 0;
    if (*at == '"') {
        out[n++] = *at++;
        while (*at && *at != '"' && n + 2 < size) {
            out[n++] = *at++;
        }
        out[n++] = '"';
    } else {
        while (*at && strchr("-0123456789", *at) && n + 1 < size) {
            out[n++] = *at++;
        }
    }
    out[n] = '\0';
}

static FILE* g_notice; // where held calls are told of, when asked

// Answers one request on `fd`. Returns 1 when the connection is to be held open, unanswered.
static int serve(int fd) {
    static Buf req;
    size_t body_at = 0, body_len = 0;
    if (read_request(fd, &req, &body_at, &body_len) != 0) {
        return 0;
    }
    const char* body = req.data + body_at;
    char form[16] = "", role[16] = "";
    sscanf(req.data, "%*s /%15[a-z]/%15[a-z]", form, role);
    const int sse = strcmp(form, "sse") == 0;
    if (strcmp(role, "hang") == 0) {
        return 1;
    }

    if (strncmp(req.data, "POST ", 5) != 0) {
        static const char k_405[] = "HTTP/1.1 405 Method Not Allowed\r\nAllow: POST\r\n"
                                    "Content-Length: 0\r\nConnection: close\r\n\r\n";
        struct iovec iov[] = {{(void*)k_405, sizeof k_405 - 1}};
        send_all(fd, iov, 1);
        return 0;
    }
    char method[64], id[32], tool[64];
    member_text(body, "method", method, sizeof method);
    member_text(body, "id", id, sizeof id);
    member_text(body, "name", tool, sizeof tool);
    if (id[0] == '\0') {
        static const char k_202[] =
            "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        struct iovec iov[] = {{(void*)k_202, sizeof k_202 - 1}};
        send_all(fd, iov, 1);
        return 0;
    }
    if (strcmp(role, "hold") == 0 && strcmp(method, "\"tools/call\"") == 0) {
        if (g_notice) {
            fputs("held\n", g_notice);
            fflush(g_notice);
        }
        return 1;
    }

    const char* result = k_file_result;
    size_t result_len = 0;
    if (strcmp(method, "\"initialize\"") == 0) {
        result = k_initialize;
    } else if (strcmp(method, "\"tools/list\"") == 0) {
        result = strcmp(role, "editor") == 0 ? k_editor_tools : k_studio_tools;
    } else if (strcmp(tool, "\"check_ffmpeg\"") == 0) {
        result = k_ffmpeg_result;
    } else if (strcmp(role, "text") == 0) {
        result = g_big_text.data;
        result_len = g_big_text.size;
    } else if (strcmp(role, "items") == 0) {
        result = g_big_items.data;
        result_len = g_big_items.size;
    } else if (strcmp(role, "spaced") == 0) {
        result = g_spaced.data;
        result_len = g_spaced.size;
    }
    if (result_len == 0) {
        result_len = strlen(result);
    }

    static const char k_result_head[] = "{\"result\":";
    char tail[96];
    int tail_len =
        snprintf(tail, sizeof tail, ",\"jsonrpc\":\"2.0\",\"id\":%s}%s", id, sse ? "\n\n" : "");
    static const char k_sse_head[] = "event: message\ndata: ";
    const size_t message_len = (sse ? sizeof k_sse_head - 1 : 0) + sizeof k_result_head - 1 +
                               result_len + (size_t)tail_len;
    const int initialize = strcmp(method, "\"initialize\"") == 0;
    char head[512];
    int head_len;
    if (sse) {
        head_len =
            snprintf(head, sizeof head,
                     "HTTP/1.1 200 OK\r\ncontent-type: text/event-stream\r\n"
                     "cache-control: no-cache\r\n%sConnection: close\r\n"
                     "Transfer-Encoding: chunked\r\n\r\n%zx\r\n",
                     initialize ? "mcp-session-id: 5b1f0c9e-bench-4c1d-9a77-canned000001\r\n" : "",
                     message_len);
    } else {
        head_len =
            snprintf(head, sizeof head,
                     "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\n%s"
                     "Connection: close\r\nContent-Length: %zu\r\n\r\n",
                     initialize ? "mcp-session-id: 5b1f0c9e-bench-4c1d-9a77-canned000001\r\n" : "",
                     message_len);
    }
    static const char k_chunk_end[] = "\r\n0\r\n\r\n";
    struct iovec iov[] = {
        {head, (size_t)head_len},
        {(void*)k_sse_head, sse ? sizeof k_sse_head - 1 : 0},
        {(void*)k_result_head, sizeof k_result_head - 1},
        {(void*)result, result_len},
        {tail, (size_t)tail_len},
        {(void*)k_chunk_end, sse ? sizeof k_chunk_end - 1 : 0},
    };
    send_all(fd, iov, 6);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: canned_server PORT_FILE [NOTICE_FILE]\n");
        return 2;
    }
    if (argc == 3 && !(g_notice = fopen(argv[2], "a"))) {
        perror(argv[2]);
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    const char* big = getenv("BENCH_BIG_BYTES");
    build_big(big ? strtoul(big, NULL, 10) : 10400000);

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in addr = {.sin_family = AF_INET, .sin_port = 0};
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(listener, 64) != 0) {
        perror("bind");
        return 1;
    }
    socklen_t len = sizeof addr;
    getsockname(listener, (struct sockaddr*)&addr, &len);
    FILE* out = fopen(argv[1], "w");
    if (!out) {
        perror(argv[1]);
        return 1;
    }
    fprintf(out, "%d\n", ntohs(addr.sin_port));
    fclose(out);

    // Connections held open, unanswered; the oldest is let go when there are too many.
    int held[256];
    size_t held_count = 0;
    for (;;) {
        int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (serve(fd)) {
            if (held_count == sizeof held / sizeof held[0]) {
                close(held[0]);
                memmove(held, held + 1, (held_count - 1) * sizeof held[0]);
                --held_count;
            }
            held[held_count++] = fd;
            continue;
        }
        shutdown(fd, SHUT_WR);
        close(fd);
    }
}
