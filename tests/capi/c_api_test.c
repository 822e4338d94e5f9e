/* The C API of libkestrin.so, from a C99 program: encodes bytes and text,
 * reads the symbols' figures and modules, checks the errors, and writes PNG,
 * SVG and PGM pictures into DIR with a manifest of what each must read as
 * (read_back decodes them).
 *
 *   c_api_test DIR
 */
#define _POSIX_C_SOURCE 200112L /* pthreads */

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <kestrin/kestrin_c.h>

#ifndef KESTRIN_EXPECTED_VERSION
#error "KESTRIN_EXPECTED_VERSION must give the project's version"
#endif

/* Count of failed checks over the whole run, turned into the exit code by main. It is a plain int
   without a lock, so only code on the main thread may add to it; encode_in_thread keeps its own
   count instead. */
static int failures = 0;
/* Directory that path_of puts before each file name; main replaces the default with its argument
   before the first path is built. */
static const char *out_dir = ".";
/* Opened by main before the first test and closed after the last, because expect writes to it
   without testing for NULL. */
static FILE *manifest = NULL;

/* Records a failure and carries on: it neither returns nor aborts, so code that would use a bad
   pointer after a CHECK needs its own guard. The condition is evaluated exactly once, which lets
   callers put calls with side effects, such as fclose or pthread_create, inside it. The do/while
   wrapper makes the macro a single statement, so it can stand under an if without braces. */
#define CHECK(condition)                                                    \
    do {                                                                    \
        if (!(condition)) {                                                 \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

static void path_of(char *path, size_t size, const char *name) {
    snprintf(path, size, "%s/%s", out_dir, name);
}

/* Writes binary data unchanged, with no terminator added, so the length must be the exact byte
   count. The open, the write and the close are each counted as checks; buffered data may reach the
   disk only at fclose, so its result matters too. */
static void write_file(const char *name, const void *data, size_t length) {
    char path[1024];
    FILE *f;
    path_of(path, sizeof path, name);
    f = fopen(path, "wb");
    CHECK(f != NULL);
    if (f == NULL) return;
    CHECK(fwrite(data, 1, length, f) == length);
    CHECK(fclose(f) == 0);
}

/* A manifest line: the picture, what the reader must give, in hex. */
static void expect(const char *name, const char *kind, const void *content, size_t length) {
    char path[1024];
    /* Read as unsigned so that each byte prints as exactly two digits. With a signed char, 0xe9
       would be widened to a negative int and print as ffffffe9. */
    const unsigned char *bytes = (const unsigned char *)content;
    size_t i;
    path_of(path, sizeof path, name);
    fprintf(manifest, "%s %s ", path, kind);
    for (i = 0; i < length; ++i) fprintf(manifest, "%02x", bytes[i]);
    fprintf(manifest, "\n");
}

/* Encodes input that is expected to succeed, through the text call when `text` is nonzero and the
   byte call otherwise. On failure it prints and counts the reason and returns NULL, so callers
   test the result before they use it. The caller owns the symbol and releases it with
   kestrin_symbol_free. */
static kestrin_symbol *encode_ok(const void *data, size_t length, const kestrin_options *options, int text) {
    kestrin_symbol *symbol = NULL;
    kestrin_error *error = NULL;
    const kestrin_status status = text ? kestrin_encode_text((const char *)data, length, options, &symbol, &error)
                                       : kestrin_encode(data, length, options, &symbol, &error);
    if (status != KESTRIN_OK) {
        fprintf(stderr, "encode failed: %s: %s\n", kestrin_status_name(status), kestrin_error_message(error));
        ++failures;
    }
    CHECK(error == NULL);
    /* The status and the output must agree in both directions: a symbol on success, and none on
       failure. */
    CHECK((status == KESTRIN_OK) == (symbol != NULL));
    /* Runs on success as well, when error is expected to be NULL; test_symbol_errors also passes
       NULL to this function. */
    kestrin_error_free(error);
    return symbol;
}

/* Draws the symbol and checks the status, the outputs and the eight-byte PNG signature before
   saving the file. NULL options ask for the default picture. Whether the picture decodes to the
   right content is left to the reader of the manifest, so callers pair this with expect. */
static void write_png(const kestrin_symbol *symbol, const kestrin_picture_options *options, const char *name) {
    unsigned char *png = NULL;
    size_t length = 0;
    kestrin_error *error = NULL;
    CHECK(kestrin_symbol_png(symbol, options, &png, &length, &error) == KESTRIN_OK);
    CHECK(error == NULL && png != NULL && length > 8);
    if (png != NULL) {
        CHECK(memcmp(png, "\x89PNG\r\n\x1a\n", 8) == 0);
        write_file(name, png, length);
    }
    /* The buffer comes from the library, so it goes back through the library's own free function,
       not through free(). */
    kestrin_free(png);
    kestrin_error_free(error);
}

static void write_svg(const kestrin_symbol *symbol, const kestrin_picture_options *options, const char *name) {
    char *svg = NULL;
    size_t length = 0;
    CHECK(kestrin_symbol_svg(symbol, options, &svg, &length, NULL) == KESTRIN_OK);
    CHECK(svg != NULL && length > 0);
    if (svg != NULL) {
        /* Equality here shows two things at once: the text is NUL-terminated, and the reported
           length leaves the terminator out. An embedded NUL would also fail the check. */
        CHECK(strlen(svg) == length);
        CHECK(strstr(svg, "<svg") != NULL);
        write_file(name, svg, length);
    }
    kestrin_free(svg);
}

/* The modules from the bulk copy, checked against is_dark one by one and
 * drawn as a PGM: 3 pixels a module, 2 light modules around. */
static void write_modules_pgm(const kestrin_symbol *symbol, const char *name) {
    /* The side counts the quiet modules on both edges. For a symbol of 15 modules it is (15 + 2 *
       2) * 3 = 57 pixels. */
    const int n = kestrin_symbol_size(symbol), scale = 3, quiet = 2;
    const int side = (n + 2 * quiet) * scale;
    const size_t count = (size_t)n * (size_t)n;
    uint8_t *modules = (uint8_t *)malloc(count);
    unsigned char *pgm;
    char header[64];
    int header_length, x, y, mismatches = 0;
    CHECK(modules != NULL);
    if (modules == NULL) return;
    /* The copy is row by row, one byte a module: with n = 15, the module at x = 2, y = 1 is at
       index 1 * 15 + 2 = 17. The comparison below is for equal values, not just for equal truth,
       so both functions must use the same number for dark. */
    CHECK(kestrin_symbol_modules(symbol, modules, count, NULL) == KESTRIN_OK);
    for (y = 0; y < n; ++y)
        for (x = 0; x < n; ++x)
            if (kestrin_symbol_is_dark(symbol, x, y) != modules[(size_t)y * (size_t)n + (size_t)x]) ++mismatches;
    CHECK(mismatches == 0);
    /* The header's length depends on the digits in the side, so the value from snprintf sets where
       the pixels start. For a side of 57 the header is 13 bytes and the whole file is 13 + 57 * 57
       = 3262 bytes. */
    header_length = snprintf(header, sizeof header, "P5\n%d %d\n255\n", side, side);
    pgm = (unsigned char *)malloc((size_t)header_length + (size_t)side * (size_t)side);
    CHECK(pgm != NULL);
    if (pgm != NULL) {
        memcpy(pgm, header, (size_t)header_length);
        for (y = 0; y < side; ++y) {
            for (x = 0; x < side; ++x) {
                /* Maps a pixel back to its module. With scale 3 and quiet 2, pixels 0 to 5 give -2
                   and -1, pixel 6 gives module 0, and for n = 15 pixel 51 gives 15, which is past
                   the edge. The range tests on the next line come before the array access, so
                   quiet-zone pixels never index the modules. */
                const int mx = x / scale - quiet, my = y / scale - quiet;
                const int dark = mx >= 0 && my >= 0 && mx < n && my < n && modules[(size_t)my * (size_t)n + (size_t)mx];
                pgm[(size_t)header_length + (size_t)y * (size_t)side + (size_t)x] = dark ? 0 : 255;
            }
        }
        write_file(name, pgm, (size_t)header_length + (size_t)side * (size_t)side);
    }
    free(pgm);
    free(modules);
}

static void test_version_and_defaults(void) {
    kestrin_options options;
    kestrin_options from_macro = KESTRIN_OPTIONS_INIT;
    kestrin_picture_options picture;
    CHECK(strcmp(kestrin_version(), KESTRIN_EXPECTED_VERSION) == 0);
    kestrin_options_init(&options);
    CHECK(options.struct_size == sizeof(kestrin_options));
    /* Compared field by field, since padding bytes inside a struct need not match and a memcmp
       could fail on equal options. A field added to kestrin_options needs a line here as well. */
    CHECK(from_macro.struct_size == options.struct_size && from_macro.ecc == options.ecc &&
          from_macro.size == options.size && from_macro.type == options.type &&
          from_macro.fixed_size == options.fixed_size && from_macro.compaction == options.compaction &&
          from_macro.tilde == options.tilde && from_macro.reader_init == options.reader_init &&
          from_macro.structured_append_index == options.structured_append_index &&
          from_macro.structured_append_count == options.structured_append_count &&
          from_macro.structured_append_file_id == options.structured_append_file_id);
    /* These pin the default values themselves; the comparison above only shows that the macro and
       the function agree with each other. */
    CHECK(options.ecc == 23 && options.size == 0 && options.type == KESTRIN_TYPE_ANY && options.tilde == 0);
    CHECK(options.structured_append_file_id == NULL);
    kestrin_picture_options_init(&picture);
    CHECK(picture.struct_size == sizeof(kestrin_picture_options));
    CHECK(picture.module == 4 && picture.quiet_zone == 2 && picture.dark == 0 && picture.light == 0xFFFFFFu);
    /* Passing NULL must simply return. There is no result to check, so a crash is what would show
       a failure. */
    kestrin_options_init(NULL);
    kestrin_picture_options_init(NULL);
}

static void test_bytes(void) {
    /* Held as an array with a sizeof length because it begins with a zero byte, which would end a
       C string at once. It mixes control bytes, letters and bytes above 0x7f, and includes a
       tilde, which must come through as itself because the default options leave tilde off. */
    static const unsigned char payload[] = {0x00, 0x01, 'K', 'e', 's', 't', 'r', 'i', 'n', 0x7f, 0x80, 0xc3, 0xff, '~', 0x1d};
    kestrin_symbol *symbol = encode_ok(payload, sizeof payload, NULL, 0);
    kestrin_symbol_info info;
    if (symbol == NULL) return;
    /* Must be set before the call: info is otherwise uninitialised, and test_symbol_errors shows
       that a struct_size of 0 is refused. */
    info.struct_size = sizeof info;
    CHECK(kestrin_symbol_get_info(symbol, &info, NULL) == KESTRIN_OK);
    CHECK(info.size == kestrin_symbol_size(symbol));
    CHECK(info.compact == kestrin_symbol_compact(symbol));
    CHECK(info.layers == kestrin_symbol_layers(symbol) && info.layers >= 1);
    CHECK(info.configuration >= 0 && info.configuration <= 35);
    CHECK(info.codeword_bits == 6 || info.codeword_bits == 8);
    CHECK(info.data_codewords > 0);
    /* Coordinates run from 0 to size - 1. The checks take one step outside on either side, -1 and
       size itself, and then a NULL symbol; -1 stays distinct from the values for light and dark. */
    CHECK(kestrin_symbol_is_dark(symbol, -1, 0) == -1);
    CHECK(kestrin_symbol_is_dark(symbol, 0, info.size) == -1);
    CHECK(kestrin_symbol_is_dark(NULL, 0, 0) == -1);
    write_png(symbol, NULL, "bytes.png");
    expect("bytes.png", "bytes", payload, sizeof payload);
    write_modules_pgm(symbol, "bytes-modules.pgm");
    expect("bytes-modules.pgm", "bytes", payload, sizeof payload);
    kestrin_symbol_free(symbol);
}

/* The first symbol of the table: "AZTEC TEST" is the smallest symbol. */
static void test_aztec_test(void) {
    kestrin_symbol *symbol = encode_ok("AZTEC TEST", 10, NULL, 0);
    if (symbol == NULL) return;
    CHECK(kestrin_symbol_size(symbol) == 15);
    CHECK(kestrin_symbol_compact(symbol) == 1);
    CHECK(kestrin_symbol_layers(symbol) == 1);
    kestrin_symbol_free(symbol);
}

static void test_text(void) {
    /* Cyrillic, Greek and a tilde, which text takes literally. */
    static const char text[] = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xce\x9a\xcf\x8c\xcf\x83\xce\xbc\xce\xb5! ~d065";
    kestrin_picture_options picture = KESTRIN_PICTURE_OPTIONS_INIT;
    kestrin_symbol *symbol = encode_ok(text, KESTRIN_NUL_TERMINATED, NULL, 1);
    /* The length is 5 because the last letter takes two bytes in UTF-8, though the text has four
       characters. The manifest below expects the four ISO-8859-1 bytes. */
    kestrin_symbol *latin = encode_ok("caf\xc3\xa9", 5, NULL, 1);
    if (symbol != NULL) {
        write_svg(symbol, NULL, "text.svg");
        /* The text was encoded with KESTRIN_NUL_TERMINATED, so strlen gives the same bytes for the
           manifest, without the terminator. */
        expect("text.svg", "text", text, strlen(text));
        picture.module = 3;
        picture.quiet_zone = 4;
        picture.dark = 0x1a2b6cu;
        picture.light = 0xf4eedcu;
        write_png(symbol, &picture, "text-colours.png");
        expect("text-colours.png", "text", text, strlen(text));
        write_svg(symbol, &picture, "text-colours.svg");
        CHECK(kestrin_symbol_size(symbol) > 15);
    }
    /* Text within ISO-8859-1 is sent as its bytes, without an ECI. */
    if (latin != NULL) {
        write_png(latin, NULL, "latin.png");
        expect("latin.png", "bytes", "caf\xe9", 4);
    }
    kestrin_symbol_free(symbol);
    kestrin_symbol_free(latin);
}

/* Each block starts from fresh defaults, so an option set for one case can't leak into the next.
   The same ten bytes are used for the size and type cases, which makes the options the only cause
   of a different symbol. */
static void test_options(void) {
    kestrin_options options = KESTRIN_OPTIONS_INIT;
    kestrin_symbol *symbol;
    /* With default options this message gives a compact symbol of side 15, as test_aztec_test
       checks. Asking for the full type must change that to a side of 19. */
    options.type = KESTRIN_TYPE_FULL;
    symbol = encode_ok("AZTEC TEST", 10, &options, 0);
    CHECK(symbol != NULL && kestrin_symbol_compact(symbol) == 0 && kestrin_symbol_size(symbol) == 19);
    kestrin_symbol_free(symbol);

    kestrin_options_init(&options);
    /* A fixed side must be kept even though the message would fit a much smaller symbol. */
    options.size = 31;
    options.fixed_size = 1;
    options.ecc = 50;
    symbol = encode_ok("AZTEC TEST", 10, &options, 0);
    CHECK(symbol != NULL && kestrin_symbol_size(symbol) == 31);
    kestrin_symbol_free(symbol);

    kestrin_options_init(&options);
    /* Side 19 exists in both types: the first case got it as a full symbol, and here the type must
       select the compact one. The message fits side 15, so the result also shows that the
       requested size is honoured without fixed_size. */
    options.size = 19;
    options.type = KESTRIN_TYPE_COMPACT;
    symbol = encode_ok("AZTEC TEST", 10, &options, 0);
    CHECK(symbol != NULL && kestrin_symbol_compact(symbol) == 1 && kestrin_symbol_size(symbol) == 19);
    kestrin_symbol_free(symbol);

    /* Tilde escapes in bytes: ~d065 is 'A'. */
    kestrin_options_init(&options);
    /* The six input bytes become two: the escape ~d065 turns into 'A' and the Z stays, so the
       reader must give "AZ". */
    options.tilde = 1;
    symbol = encode_ok("~d065Z", 6, &options, 0);
    if (symbol != NULL) {
        write_png(symbol, NULL, "tilde.png");
        expect("tilde.png", "bytes", "AZ", 2);
    }
    kestrin_symbol_free(symbol);

    kestrin_options_init(&options);
    /* Part 2 of a set of 3, with a file ID. Only the success of the encoding is checked here,
       inside encode_ok. */
    options.structured_append_index = 2;
    options.structured_append_count = 3;
    options.structured_append_file_id = "SET";
    symbol = encode_ok("PART", 4, &options, 0);
    kestrin_symbol_free(symbol);
}

/* One failing call: its status, an error object with a message, and no
 * symbol. */
typedef struct error_case {
    const char *name;
    kestrin_status status;
} error_case;

/* Checks one failed call in three independent steps, so a single call can add up to three
   failures. `output` is the value of the caller's output pointer after the call and must still be
   NULL; calls that have no such pointer pass NULL. It takes over the error and frees it, so the
   caller must not use it afterwards. FAILS stores the status first and only then passes error and
   output, which makes sure both are read after the call has run. */
static void check_failure(const char *name, kestrin_status expected, kestrin_status got, kestrin_error *error,
                          const void *output) {
    if (got != expected) {
        fprintf(stderr, "%s: status %s, expected %s (%s)\n", name, kestrin_status_name(got),
                kestrin_status_name(expected), kestrin_error_message(error));
        ++failures;
    }
    /* The NULL test has to come first, since the other two look inside the error object. */
    if (error == NULL || kestrin_error_status(error) != expected || kestrin_error_message(error)[0] == '\0') {
        fprintf(stderr, "%s: no error object with the status and a message\n", name);
        ++failures;
    }
    if (output != NULL) {
        fprintf(stderr, "%s: an output is set on failure\n", name);
        ++failures;
    }
    kestrin_error_free(error);
}

/* Runs `call` and checks its failure; `error` is the caller's. */
#define FAILS(name, expected, call, output)                        \
    do {                                                            \
        kestrin_status status_;                                     \
        error = NULL;                                               \
        status_ = (call);                                           \
        check_failure(name, expected, status_, error, output);      \
    } while (0)

static void test_encode_errors(void) {
    enum { OPTION_CASES = 10 };
    kestrin_options cases[OPTION_CASES];
    /* Entry i describes cases[i], which is filled in below, so the two lists must keep the same
       order. A new case needs an entry here, an assignment below and a larger OPTION_CASES. */
    static const error_case expected[OPTION_CASES] = {
        {"ecc above 99", KESTRIN_ERROR_INVALID_ARGUMENT},
        {"ecc beyond 16 bits", KESTRIN_ERROR_OVERFLOW},
        {"a side no symbol has", KESTRIN_ERROR_INVALID_ARGUMENT},
        {"a side of both types without a type", KESTRIN_ERROR_INVALID_ARGUMENT},
        {"a full-range side with the compact type", KESTRIN_ERROR_INVALID_ARGUMENT},
        {"an unknown type", KESTRIN_ERROR_INVALID_ARGUMENT},
        {"an unknown compaction", KESTRIN_ERROR_INVALID_ARGUMENT},
        {"fixed_size without a size", KESTRIN_ERROR_INVALID_ARGUMENT},
        {"struct_size too small", KESTRIN_ERROR_INVALID_ARGUMENT},
        {"struct_size too large", KESTRIN_ERROR_INVALID_ARGUMENT},
    };
    /* Static, so that 40000 bytes don't sit on the stack. The size is above 32767 for the overflow
       case, while the shorter cases use only the start of it. */
    static unsigned char big[40000];
    kestrin_symbol *symbol = NULL;
    kestrin_error *error = NULL;
    kestrin_options options = KESTRIN_OPTIONS_INIT;
    int i;
    /* Each case starts valid and then has just the fields changed that its name speaks of, so the
       error can be put down to that change. */
    for (i = 0; i < OPTION_CASES; ++i) kestrin_options_init(&cases[i]);
    /* One above the limit gives an invalid argument, while 70000, which is above 65535, must be
       reported as an overflow. The two cases keep these statuses apart. */
    cases[0].ecc = 100;
    cases[1].ecc = 70000;
    cases[2].size = 20;
    cases[3].size = 23;
    cases[4].size = 31;
    cases[4].type = KESTRIN_TYPE_COMPACT;
    cases[5].type = 7;
    cases[6].compaction = 5;
    cases[7].fixed_size = 1;
    cases[8].struct_size = sizeof(size_t);
    cases[9].struct_size = sizeof(kestrin_options) + 8;
    for (i = 0; i < OPTION_CASES; ++i) {
        symbol = NULL;
        error = NULL;
        FAILS(expected[i].name, expected[i].status, kestrin_encode("AZTEC", 5, &cases[i], &symbol, &error), symbol);
    }

    /* Data: too long for any symbol, too long for the fixed size, over the
     * 16-bit length, empty, invalid UTF-8, and a file ID with a space. */
    for (i = 0; i < (int)sizeof big; ++i) big[i] = (unsigned char)(i * 7919 % 251);
    symbol = NULL;
    FAILS("too long for any symbol", KESTRIN_ERROR_MESSAGE_TOO_LONG,
                  kestrin_encode(big, 2000, NULL, &symbol, &error), symbol);
    /* The 40 bytes are refused because the side is fixed at 15, the smallest symbol, so the
       encoder may not move to a larger one. */
    options.size = 15;
    options.fixed_size = 1;
    FAILS("too long for the fixed size", KESTRIN_ERROR_MESSAGE_TOO_LONG,
                  kestrin_encode(big, 40, &options, &symbol, &error), symbol);
    FAILS("over 32767 bytes", KESTRIN_ERROR_OVERFLOW, kestrin_encode(big, sizeof big, NULL, &symbol, &error), symbol);
    FAILS("empty bytes", KESTRIN_ERROR_EMPTY_MESSAGE, kestrin_encode(NULL, 0, NULL, &symbol, &error),
                  symbol);
    FAILS("empty text", KESTRIN_ERROR_EMPTY_MESSAGE,
                  kestrin_encode_text("", KESTRIN_NUL_TERMINATED, NULL, &symbol, &error), symbol);
    FAILS("text that is not UTF-8", KESTRIN_ERROR_TYPE_MISMATCH,
                  kestrin_encode_text("ab\xff", 3, NULL, &symbol, &error), symbol);
    kestrin_options_init(&options);
    options.tilde = 1;
    FAILS("tilde with text", KESTRIN_ERROR_INVALID_ARGUMENT,
                  kestrin_encode_text("A", 1, &options, &symbol, &error), symbol);
    kestrin_options_init(&options);
    options.structured_append_index = 1;
    options.structured_append_count = 2;
    options.structured_append_file_id = "A B";
    FAILS("a file ID with a space", KESTRIN_ERROR_INVALID_ARGUMENT,
                  kestrin_encode("A", 1, &options, &symbol, &error), symbol);

    /* NULL arguments. */
    FAILS("NULL data with a length", KESTRIN_ERROR_INVALID_ARGUMENT,
                  kestrin_encode(NULL, 3, NULL, &symbol, &error), symbol);
    FAILS("NULL text with a length", KESTRIN_ERROR_INVALID_ARGUMENT,
                  kestrin_encode_text(NULL, KESTRIN_NUL_TERMINATED, NULL, &symbol, &error), symbol);
    /* There is no symbol pointer to inspect in this case, so the output argument is a plain NULL. */
    FAILS("NULL symbol pointer", KESTRIN_ERROR_INVALID_ARGUMENT, kestrin_encode("A", 1, NULL, NULL, &error), NULL);
    /* Without an error pointer the status alone comes back. */
    CHECK(kestrin_encode(NULL, 0, NULL, &symbol, NULL) == KESTRIN_ERROR_EMPTY_MESSAGE && symbol == NULL);
}

static void test_symbol_errors(void) {
    kestrin_symbol *symbol = encode_ok("AZTEC", 5, NULL, 0);
    kestrin_picture_options cases[5];
    static const char *names[5] = {"module 0", "module 201", "quiet zone -1", "a colour above 0xFFFFFF",
                                   "picture struct_size 0"};
    kestrin_error *error = NULL;
    kestrin_symbol_info info;
    unsigned char *png = NULL;
    char *svg = NULL;
    /* Room for a symbol of side 15, the side that the longer "AZTEC TEST" also has. The
       short-buffer case below passes 224, one byte less than the 225 modules. */
    uint8_t modules[15 * 15];
    /* Starts at a nonzero value so that the check for 0 after the first failing call shows that
       the library cleared it, not that it was never touched. */
    size_t length = 99;
    int i;
    if (symbol == NULL) return;
    for (i = 0; i < 5; ++i) kestrin_picture_options_init(&cases[i]);
    cases[0].module = 0;
    cases[1].module = 201;
    cases[2].quiet_zone = -1;
    cases[3].dark = 0x1000000u;
    cases[4].struct_size = 0;
    for (i = 0; i < 5; ++i) {
        /* Both drawing calls get the same bad options and must refuse them in the same way. png
           and svg stay NULL throughout, so there is nothing to free at the end of the test. */
        FAILS(names[i], KESTRIN_ERROR_INVALID_ARGUMENT, kestrin_symbol_png(symbol, &cases[i], &png, &length, &error), png);
        CHECK(length == 0);
        FAILS(names[i], KESTRIN_ERROR_INVALID_ARGUMENT, kestrin_symbol_svg(symbol, &cases[i], &svg, &length, &error), svg);
    }
    FAILS("PNG of NULL", KESTRIN_ERROR_INVALID_ARGUMENT, kestrin_symbol_png(NULL, NULL, &png, &length, &error), png);
    FAILS("PNG without a length", KESTRIN_ERROR_INVALID_ARGUMENT,
                  kestrin_symbol_png(symbol, NULL, &png, NULL, &error), png);
    FAILS("SVG without an output", KESTRIN_ERROR_INVALID_ARGUMENT,
                  kestrin_symbol_svg(symbol, NULL, NULL, &length, &error), NULL);
    FAILS("modules into a short buffer", KESTRIN_ERROR_INVALID_ARGUMENT,
                  kestrin_symbol_modules(symbol, modules, sizeof modules - 1, &error), NULL);
    FAILS("modules into NULL", KESTRIN_ERROR_INVALID_ARGUMENT,
                  kestrin_symbol_modules(symbol, NULL, sizeof modules, &error), NULL);
    info.struct_size = 0;
    FAILS("info struct_size 0", KESTRIN_ERROR_INVALID_ARGUMENT, kestrin_symbol_get_info(symbol, &info, &error), NULL);
    FAILS("info of NULL", KESTRIN_ERROR_INVALID_ARGUMENT, kestrin_symbol_get_info(NULL, &info, &error),
                  NULL);
    /* The plain getters have no error parameter, so a NULL symbol gives 0 from each of them. */
    CHECK(kestrin_symbol_size(NULL) == 0 && kestrin_symbol_layers(NULL) == 0 && kestrin_symbol_compact(NULL) == 0);
    CHECK(strcmp(kestrin_status_name(KESTRIN_ERROR_MESSAGE_TOO_LONG), "message too long") == 0);
    kestrin_symbol_free(symbol);
    /* The three free functions must accept NULL, which lets cleanup code call them without a test,
       as encode_ok and write_png do. */
    kestrin_symbol_free(NULL);
    kestrin_error_free(NULL);
    kestrin_free(NULL);
}

/* Threads encode and draw at the same time, and read one shared symbol:
 * each result equals the one made alone. */
enum { THREADS = 4, ROUNDS = 25 };

/* What one thread gets and gives back. The symbol and the expected PNG are borrowed and shared by
   the threads, which only read them; faults belongs to one thread alone, and test_threads reads it
   after the join, so no lock is needed. */
typedef struct thread_work {
    const kestrin_symbol *shared;
    const unsigned char *expected_png;
    size_t expected_length;
    int expected_size;
    int faults;
} thread_work;

/* Encodes a symbol of its own in each round, then draws one picture and compares it byte for byte
   with the reference. It counts into work->faults rather than using CHECK, whose counter is shared
   and unprotected. */
static void *encode_in_thread(void *argument) {
    thread_work *work = (thread_work *)argument;
    int round;
    for (round = 0; round < ROUNDS; ++round) {
        kestrin_symbol *own = NULL;
        unsigned char *png = NULL;
        size_t length = 0;
        /* The literal is split before the "e" because a hex escape takes in every hex digit that
           follows: \x9fe would be read as one escape. The size is read only if the encoding
           succeeded. */
        if (kestrin_encode_text("Gr\xc3\xbc\xc3\x9f" "e aus Z\xc3\xbcrich", KESTRIN_NUL_TERMINATED, NULL, &own, NULL) !=
                KESTRIN_OK ||
            kestrin_symbol_size(own) != work->expected_size)
            ++work->faults;
        /* Even rounds draw the shared symbol and odd rounds the thread's own, so of 25 rounds 13
           read the shared one and 12 the own one. The lengths are compared before memcmp, so it
           never reads past the expected picture. */
        if (kestrin_symbol_png(round % 2 ? own : work->shared, NULL, &png, &length, NULL) != KESTRIN_OK ||
            length != work->expected_length || memcmp(png, work->expected_png, length) != 0)
            ++work->faults;
        kestrin_free(png);
        kestrin_symbol_free(own);
    }
    return NULL;
}

static void test_threads(void) {
    kestrin_symbol *shared = encode_ok("Gr\xc3\xbc\xc3\x9f" "e aus Z\xc3\xbcrich", KESTRIN_NUL_TERMINATED, NULL, 1);
    unsigned char *png = NULL;
    size_t length = 0;
    pthread_t threads[THREADS];
    thread_work work[THREADS];
    int i;
    if (shared == NULL) return;
    /* The reference picture is made before a thread starts, so it is the result of an undisturbed
       run. */
    CHECK(kestrin_symbol_png(shared, NULL, &png, &length, NULL) == KESTRIN_OK);
    for (i = 0; i < THREADS; ++i) {
        work[i].shared = shared;
        work[i].expected_png = png;
        work[i].expected_length = length;
        work[i].expected_size = kestrin_symbol_size(shared);
        work[i].faults = 0;
        CHECK(pthread_create(&threads[i], NULL, encode_in_thread, &work[i]) == 0);
    }
    /* Joining comes before anything is read or freed: it makes each faults count final, and the
       threads use png and shared until they end. */
    for (i = 0; i < THREADS; ++i) {
        CHECK(pthread_join(threads[i], NULL) == 0);
        CHECK(work[i].faults == 0);
    }
    kestrin_free(png);
    kestrin_symbol_free(shared);
}

/* Returns 2 when the run can't start (wrong arguments or no manifest), 1 when a check failed and 0
   when all passed. The directory must already exist, as nothing here creates it. */
int main(int argc, char **argv) {
    char path[1024];
    if (argc != 2) {
        fprintf(stderr, "usage: c_api_test DIR\n");
        return 2;
    }
    out_dir = argv[1];
    path_of(path, sizeof path, "manifest.txt");
    manifest = fopen(path, "w");
    if (manifest == NULL) {
        fprintf(stderr, "cannot write %s\n", path);
        return 2;
    }
    test_version_and_defaults();
    test_aztec_test();
    test_bytes();
    test_text();
    test_options();
    test_encode_errors();
    test_symbol_errors();
    test_threads();
    /* Closed before the failures are counted up, so that a manifest that could not be written out
       fully also makes the run fail. */
    CHECK(fclose(manifest) == 0);
    if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
