// The yardstick: the least a libcurl program can do for one tool call. It sends initialize,
// the initialized notification and tools/call, each as one POST on its own easy handle (a
// fresh connection), with the headers and transfer settings that brovik-selmo uses, keeps the
// session id, reads each reply whole (up to 10 MiB) and prints the tools/call reply body as it
// came. It parses no JSON and checks nothing beyond the HTTP status.
//
// Usage: yardstick URL PROMPT   (the tool is generate_image_file; URL gets X-Selmo-Studio: 1)
#include <curl/curl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#define MAX_BODY (10L * 1024 * 1024)

typedef struct {
    char* data;
    size_t size;
    size_t cap;
    char session[256];
} Reply;

static size_t on_body(char* data, size_t size, size_t count, void* user) {
    Reply* r = user;
    size_t n = size * count;
    if (r->size + n > MAX_BODY) {
        return 0;
    }
    if (r->size + n + 1 > r->cap) {
        size_t cap = r->cap ? r->cap * 2 : 16384;
        while (cap < r->size + n + 1) {
            cap *= 2;
        }
        char* grown = realloc(r->data, cap);
        if (!grown) {
            return 0;
        }
        r->data = grown;
        r->cap = cap;
    }
    memcpy(r->data + r->size, data, n);
    r->size += n;
    r->data[r->size] = '\0';
    return n;
}

static size_t on_header(char* data, size_t size, size_t count, void* user) {
    Reply* r = user;
    size_t n = size * count;
    if (n > 15 && strncasecmp(data, "mcp-session-id:", 15) == 0) {
        size_t start = 15, end = n;
        while (start < end && (data[start] == ' ' || data[start] == '\t')) {
            ++start;
        }
        while (end > start && strchr(" \t\r\n", data[end - 1])) {
            --end;
        }
        if (end - start < sizeof r->session) {
            memcpy(r->session, data + start, end - start);
            r->session[end - start] = '\0';
        }
    }
    return n;
}

// Posts `body`; returns the HTTP status, or -1 on a transport failure.
static long post(const char* url, const char* session, const char* body, Reply* reply) {
    char agent[64];
    snprintf(agent, sizeof agent, "libcurl/%s", curl_version_info(CURLVERSION_NOW)->version);
    struct curl_slist* headers = NULL;
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Accept: application/json, text/event-stream");
    if (session[0]) {
        char line[300];
        snprintf(line, sizeof line, "Mcp-Session-Id: %s", session);
        headers = curl_slist_append(headers, line);
    }
    headers = curl_slist_append(headers, "X-Selmo-Studio: 1");
    headers = curl_slist_append(headers, "accept-encoding: gzip");
    headers = curl_slist_append(headers, "Expect:");

    CURL* h = curl_easy_init();
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_URL, url);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)strlen(body));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 300L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, reply);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, reply);
    CURLcode code = curl_easy_perform(h);
    long status = -1;
    if (code == CURLE_OK) {
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    } else {
        fprintf(stderr, "yardstick: %s: %s\n", url, error[0] ? error : curl_easy_strerror(code));
    }
    curl_easy_cleanup(h);
    curl_slist_free_all(headers);
    return status;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: yardstick URL PROMPT\n");
        return 2;
    }
    const char* url = argv[1];
    Reply reply = {0};
    long status = post(url, "",
                       "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{"
                       "\"protocolVersion\":\"2025-03-26\",\"capabilities\":{},\"clientInfo\":{"
                       "\"name\":\"brovik-selmo\",\"version\":\"0.1.2\"}}}",
                       &reply);
    if (status < 200 || status >= 400) {
        return 1;
    }
    char session[256];
    memcpy(session, reply.session, sizeof session);
    reply.size = 0;
    post(url, session, "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}", &reply);

    // The prompt goes in as typed; the benchmark's prompts need no JSON escaping.
    const char* head = "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{"
                       "\"name\":\"generate_image_file\",\"arguments\":{\"prompt\":\"";
    const char* tail = "\"}}}";
    size_t length = strlen(head) + strlen(argv[2]) + strlen(tail) + 1;
    char* call = malloc(length);
    snprintf(call, length, "%s%s%s", head, argv[2], tail);
    reply.size = 0;
    status = post(url, session, call, &reply);
    if (status < 200 || status >= 400) {
        return 1;
    }
    fwrite(reply.data, 1, reply.size, stdout);
    fputc('\n', stdout);
    free(call);
    free(reply.data);
    return fflush(stdout) == 0 ? 0 : 1;
}
