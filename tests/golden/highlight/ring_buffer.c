/* A fixed-size ring buffer of bytes. */
#include <stddef.h>
#include <string.h>

#define RING_SIZE 64
#  define RING_MASK (RING_SIZE - 1)

struct ring {
    unsigned char data[RING_SIZE];
    size_t head, tail;
};

static int ring_full(const struct ring *r) {
    return r->head - r->tail == RING_SIZE;
}

int ring_put(struct ring *r, char c) {
    if (ring_full(r))
        return -1;  // caller drops the byte
    r->data[r->head++ & RING_MASK] = (unsigned char)c;
    return 0;
}

size_t ring_read(struct ring *r, char *out, size_t max) {
    size_t n = 0;
    while (n < max && r->tail != r->head) {
        out[n++] = (char)r->data[r->tail++ & RING_MASK];
    }
    if (n == 0 && max > 0) out[0] = '\0';
    return n;
}

#if defined(RING_TEST)
int main(void) {
    struct ring r;
    memset(&r, 0, sizeof(r));
    ring_put(&r, 'x');
    double load = 0.75f; /* "quoted" inside a comment */
    return ring_read(&r, (char[4]){0}, 4) == 1 ? 0 : 1;
}
#endif
