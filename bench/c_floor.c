/* The floors the benchmarks put the door beside: plain C doing the door's work and no more.
 *
 *   c-floor answer FILE FD       each byte read from FD is answered, after a pause of 20 ms
 *                              (the door's pause after a key), with the next answer of FILE
 *                              written to FD in one write; FD 0 is put in raw mode when it
 *                              is a terminal
 *   c-floor relay FILE SOCKET    a terminal on 0 and 1 and a server behind a unix socket:
 *                              each key typed goes to the server, which answers after 20 ms
 *                              with the next answer of FILE, which is written to the
 *                              terminal (the way of a key through an attached console)
 *   c-floor clock                the time of day at the bottom right of the terminal, once
 *                              a second, one write each
 *
 * FILE holds the answers, each a 4-byte little-endian length and that many bytes; they are
 * taken in turn, round and round.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { kMaxAnswers = 16, kPauseMs = 20 };

struct answers {
    char *bytes[kMaxAnswers];
    size_t size[kMaxAnswers];
    int count, next;
};

static void die(const char *what)
{
    perror(what);
    exit(1);
}

static void load(const char *path, struct answers *a)
{
    FILE *f = fopen(path, "rb");
    if (f == NULL)
        die(path);
    unsigned char length[4];
    a->count = a->next = 0;
    while (a->count < kMaxAnswers && fread(length, 1, 4, f) == 4) {
        const size_t n = (size_t)length[0] | (size_t)length[1] << 8 | (size_t)length[2] << 16 | (size_t)length[3] << 24;
        char *bytes = malloc(n ? n : 1);
        if (bytes == NULL || fread(bytes, 1, n, f) != n)
            die(path);
        a->bytes[a->count] = bytes;
        a->size[a->count++] = n;
    }
    fclose(f);
    if (a->count == 0) {
        fprintf(stderr, "%s: no answers\n", path);
        exit(1);
    }
}

static void write_all(int fd, const char *bytes, size_t n)
{
    while (n > 0) {
        const ssize_t done = write(fd, bytes, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            die("write");
        bytes += done;
        n -= (size_t)done;
    }
}

static void raw(int fd)
{
    struct termios t;
    if (isatty(fd) && tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        if (tcsetattr(fd, TCSANOW, &t) != 0)
            die("tcsetattr");
    }
}

/* Waits for a byte on fd and takes it; 0 at the end. */
static int take_byte(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    char byte;
    if (poll(&p, 1, -1) < 0 && errno != EINTR)
        die("poll");
    const ssize_t n = read(fd, &byte, 1);
    return n == 1;
}

static void answer(int in, int out, struct answers *a)
{
    while (take_byte(in)) {
        poll(NULL, 0, kPauseMs);
        write_all(out, a->bytes[a->next], a->size[a->next]);
        a->next = (a->next + 1) % a->count;
    }
}

static void relay(const char *socket_path, struct answers *a)
{
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    if (strlen(socket_path) >= sizeof address.sun_path) {
        fprintf(stderr, "%s: too long\n", socket_path);
        exit(1);
    }
    strcpy(address.sun_path, socket_path);
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    if (server < 0 || bind(server, (struct sockaddr *)&address, sizeof address) != 0 || listen(server, 1) != 0)
        die("listen");
    if (fork() == 0) {
        const int peer = accept(server, NULL, NULL);
        if (peer < 0)
            die("accept");
        answer(peer, peer, a);
        _exit(0);
    }
    const int client = socket(AF_UNIX, SOCK_STREAM, 0);
    if (client < 0 || connect(client, (struct sockaddr *)&address, sizeof address) != 0)
        die("connect");
    raw(0);
    static char buffer[65536];
    for (;;) {
        struct pollfd p[2] = {{0, POLLIN, 0}, {client, POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR)
            die("poll");
        if (p[0].revents != 0) {
            const ssize_t n = read(0, buffer, sizeof buffer);
            if (n <= 0)
                return;
            write_all(client, buffer, (size_t)n);
        }
        if (p[1].revents != 0) {
            const ssize_t n = read(client, buffer, sizeof buffer);
            if (n <= 0)
                return;
            write_all(1, buffer, (size_t)n);
        }
    }
}

static void clock_ticks(void)
{
    for (;;) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        poll(NULL, 0, (int)(1000 - now.tv_nsec / 1000000) + 1);
        clock_gettime(CLOCK_REALTIME, &now);
        struct tm t;
        localtime_r(&now.tv_sec, &t);
        char text[32];
        const int n = snprintf(text, sizeof text, "\033[25;73H%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
        write_all(1, text, (size_t)n);
    }
}

int main(int argc, char **argv)
{
    struct answers a;
    if (argc == 4 && strcmp(argv[1], "answer") == 0) {
        load(argv[2], &a);
        const int fd = atoi(argv[3]);
        raw(fd);
        answer(fd, fd, &a);
        return 0;
    }
    if (argc == 4 && strcmp(argv[1], "relay") == 0) {
        load(argv[2], &a);
        relay(argv[3], &a);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "clock") == 0) {
        clock_ticks();
        return 0;
    }
    fprintf(stderr, "usage: c-floor answer FILE FD | c-floor relay FILE SOCKET | c-floor clock\n");
    return 2;
}
