/* Kestrin's C API: Aztec Code symbols from C (C99 or later) and from any
 * language with a C foreign-function interface.  Link libkestrin.so
 * (pkg-config kestrin-c, or CMake's kestrin::shared).
 *
 *     kestrin_symbol *s = NULL;
 *     kestrin_error *e = NULL;
 *     if (kestrin_encode_text("AZTEC TEST", KESTRIN_NUL_TERMINATED, NULL, &s, &e) != KESTRIN_OK) {
 *         fprintf(stderr, "%s\n", kestrin_error_message(e));
 *         kestrin_error_free(e);
 *         return 1;
 *     }
 *     for (int y = 0; y < kestrin_symbol_size(s); ++y)
 *         for (int x = 0; x < kestrin_symbol_size(s); ++x) draw(x, y, kestrin_symbol_is_dark(s, x, y));
 *     kestrin_symbol_free(s);
 *
 * Ownership.  Every object the library hands out is the caller's, to be
 * released exactly once with its free function: a kestrin_symbol with
 * kestrin_symbol_free, a kestrin_error with kestrin_error_free, a PNG or
 * SVG buffer with kestrin_free.  The free functions accept NULL.  Pointers
 * the caller passes in (data, options, file id) are only read during the
 * call and never kept.  Strings the library returns from a getter
 * (kestrin_error_message, kestrin_version, kestrin_status_name) live as long
 * as the object they came from, or for the whole process.
 *
 * Errors.  A function that can fail returns a kestrin_status; KESTRIN_OK
 * means it did what it says and set its outputs.  On failure its outputs are
 * left NULL (or 0) and, when the last argument `error` is not NULL, *error
 * receives a new kestrin_error with the status and a one-line message that
 * gives the figures.  Pass NULL for `error` to get the status alone.
 *
 * Threads.  The library keeps no global state that a call changes: there is
 * no last-error variable, each failure's message is in its own error object.
 * Any function may be called from any thread at the same time as any other.
 * A kestrin_symbol never changes after it is made, so one symbol may be read
 * (its size, modules, pictures) from many threads at once; freeing it must
 * come after every other use.  Each thread keeps its own scratch space for
 * the encoder and the PNG compressor, released when the thread ends.
 *
 * Growth.  The option structs begin with struct_size, which the caller sets
 * to sizeof the struct as its program was compiled (the init functions and
 * macros do).  A later version may add fields at the end; a library reads
 * only the fields that the caller's struct_size covers and takes defaults
 * for the rest.  A struct_size below the first version's, or above the size
 * this library knows, is an invalid argument.
 */
#ifndef KESTRIN_KESTRIN_C_H
#define KESTRIN_KESTRIN_C_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define KESTRIN_C_API __attribute__((visibility("default")))
#else
#define KESTRIN_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The outcome of a call. */
typedef enum kestrin_status {
    KESTRIN_OK = 0,
    KESTRIN_ERROR_INVALID_ARGUMENT = 1, /* a NULL pointer, an option out of its range, a bad struct_size */
    KESTRIN_ERROR_MESSAGE_TOO_LONG = 2, /* no symbol the options allow holds the data */
    KESTRIN_ERROR_EMPTY_MESSAGE = 3,    /* nothing to encode */
    KESTRIN_ERROR_OVERFLOW = 4,         /* a length or value beyond its range (data over 32767 bytes) */
    KESTRIN_ERROR_TYPE_MISMATCH = 5,    /* text that is not UTF-8, or a character no character set holds */
    KESTRIN_ERROR_SUBSCRIPT = 6,        /* an index outside its array */
    KESTRIN_ERROR_IO = 7,               /* the picture writer failed */
    KESTRIN_ERROR_OUT_OF_MEMORY = 8,
    KESTRIN_ERROR_INTERNAL = 9          /* a failure the library did not foresee */
} kestrin_status;

/* Which symbols the encoder may choose. */
typedef enum kestrin_symbol_type {
    KESTRIN_TYPE_ANY = 0,     /* compact or full-range, whichever is smallest */
    KESTRIN_TYPE_COMPACT = 1, /* compact symbols only (15x15 to 27x27) */
    KESTRIN_TYPE_FULL = 2     /* full-range symbols only (19x19 to 151x151) */
} kestrin_symbol_type;

/* How text becomes data bits. */
typedef enum kestrin_compaction {
    KESTRIN_COMPACTION_OPTIMAL = 0, /* the shortest data stream */
    KESTRIN_COMPACTION_EXACT = 1    /* the control's own switching rules, bit for bit */
} kestrin_compaction;

/* The settings of one encode.  Fill with kestrin_options_init or
 * KESTRIN_OPTIONS_INIT, then change fields; the defaults are the Python
 * module's. */
typedef struct kestrin_options {
    size_t struct_size;       /* sizeof(kestrin_options) */
    int ecc;                  /* error correction, per cent of the symbol, 0..99 (23) */
    int size;                 /* smallest side in modules (15..151); 0: the smallest that fits (0) */
    int type;                 /* a kestrin_symbol_type (KESTRIN_TYPE_ANY); with a side that both types
                                 have (19, 23, 27), says which of the two `size` means */
    int fixed_size;           /* nonzero: exactly `size`, the data must fit it (0) */
    int compaction;           /* a kestrin_compaction (KESTRIN_COMPACTION_OPTIMAL) */
    int tilde;                /* nonzero: bytes are read with tilde escapes (~~, ~dNNN, ~E...);
                                 text is always taken literally (0) */
    int reader_init;          /* nonzero: flag the symbol for reader initialisation (0) */
    int structured_append_index; /* 1..count: the symbol's place in a set; 0: not one of a set (0) */
    int structured_append_count; /* symbols in the set, 1..26 (0) */
    const char *structured_append_file_id; /* the set's file ID (ASCII); NULL: the library's default */
} kestrin_options;

#define KESTRIN_OPTIONS_INIT \
    { sizeof(kestrin_options), 23, 0, KESTRIN_TYPE_ANY, 0, KESTRIN_COMPACTION_OPTIMAL, 0, 0, 0, 0, NULL }

/* How a symbol is drawn as a picture. */
typedef struct kestrin_picture_options {
    size_t struct_size; /* sizeof(kestrin_picture_options) */
    int module;         /* pixels per module side, 1..200 (4); the SVG's width and height follow it */
    int quiet_zone;     /* light modules on each side, 0..1000 (2) */
    uint32_t dark;      /* the modules' colour as 0xRRGGBB (0x000000) */
    uint32_t light;     /* the background's colour as 0xRRGGBB (0xFFFFFF) */
} kestrin_picture_options;

#define KESTRIN_PICTURE_OPTIONS_INIT { sizeof(kestrin_picture_options), 4, 2, 0x000000u, 0xFFFFFFu }

/* What the configuration table says of a symbol. */
typedef struct kestrin_symbol_info {
    size_t struct_size;     /* sizeof(kestrin_symbol_info), set by the caller */
    int size;               /* modules per side (15..151) */
    int configuration;      /* the configuration row 0..35; -1 for a Rune */
    int compact;            /* 1 for a compact symbol (and a Rune), 0 for a full-range one */
    int layers;             /* data layers around the core; 0 for a Rune */
    int codeword_bits;      /* bits per codeword (6, 8, 10, 12); 0 for a Rune */
    int data_codewords;     /* codewords that carry data (the rest are check words) */
} kestrin_symbol_info;

/* An encoded symbol (opaque, immutable). */
typedef struct kestrin_symbol kestrin_symbol;
/* A failure: its status and message (opaque). */
typedef struct kestrin_error kestrin_error;

/* Passed as a text's length: the text ends at its first NUL byte. */
#define KESTRIN_NUL_TERMINATED ((size_t)-1)

/* The library's version, "MAJOR.MINOR.PATCH" (static storage). */
KESTRIN_C_API const char *kestrin_version(void);

/* The defaults, with struct_size set.  NULL is ignored. */
KESTRIN_C_API void kestrin_options_init(kestrin_options *options);
KESTRIN_C_API void kestrin_picture_options_init(kestrin_picture_options *options);

/* The symbol of `length` bytes at `data`, byte for byte (read by readers
 * as ISO-8859-1 unless an escape says otherwise).  `data` may be NULL when
 * `length` is 0 (which is an empty message).  `options` NULL: the
 * defaults.  On success *symbol is a new symbol, the caller's to free. */
KESTRIN_C_API kestrin_status kestrin_encode(const void *data, size_t length, const kestrin_options *options,
                                            kestrin_symbol **symbol, kestrin_error **error);

/* The symbol of a UTF-8 text, in the character sets that make it
 * smallest: text within ISO-8859-1 is sent as those bytes, other text in
 * stretches behind ECIs, so that readers show the text as written.
 * `length` in bytes, or KESTRIN_NUL_TERMINATED. */
KESTRIN_C_API kestrin_status kestrin_encode_text(const char *utf8, size_t length, const kestrin_options *options,
                                                 kestrin_symbol **symbol, kestrin_error **error);

KESTRIN_C_API void kestrin_symbol_free(kestrin_symbol *symbol);

/* Modules per side; 0 for NULL. */
KESTRIN_C_API int kestrin_symbol_size(const kestrin_symbol *symbol);
/* 1 for a compact symbol (or a Rune), 0 for a full-range one or NULL. */
KESTRIN_C_API int kestrin_symbol_compact(const kestrin_symbol *symbol);
/* Data layers around the core; 0 for a Rune or NULL. */
KESTRIN_C_API int kestrin_symbol_layers(const kestrin_symbol *symbol);
/* Fills the fields that info->struct_size covers. */
KESTRIN_C_API kestrin_status kestrin_symbol_get_info(const kestrin_symbol *symbol, kestrin_symbol_info *info,
                                                     kestrin_error **error);

/* 1 when the module at column x, row y (from 0 at the top-left) is dark,
 * 0 when light, -1 when (x, y) is outside the symbol or symbol is NULL. */
KESTRIN_C_API int kestrin_symbol_is_dark(const kestrin_symbol *symbol, int x, int y);
/* Copies the modules into `buffer`, row by row from the top, one byte each:
 * 1 dark, 0 light.  `buffer_size` must be at least size * size. */
KESTRIN_C_API kestrin_status kestrin_symbol_modules(const kestrin_symbol *symbol, uint8_t *buffer,
                                                    size_t buffer_size, kestrin_error **error);

/* The symbol as a PNG file's bytes (1-bit where the colours allow).
 * `options` NULL: the defaults.  On success *png is a new buffer of
 * *length bytes, the caller's to release with kestrin_free. */
KESTRIN_C_API kestrin_status kestrin_symbol_png(const kestrin_symbol *symbol, const kestrin_picture_options *options,
                                                unsigned char **png, size_t *length, kestrin_error **error);
/* The symbol as an SVG document (UTF-8, NUL-terminated; *length leaves
 * the NUL out).  Ownership as for kestrin_symbol_png. */
KESTRIN_C_API kestrin_status kestrin_symbol_svg(const kestrin_symbol *symbol, const kestrin_picture_options *options,
                                                char **svg, size_t *length, kestrin_error **error);

/* Releases a buffer the library made (PNG, SVG).  NULL is ignored. */
KESTRIN_C_API void kestrin_free(void *buffer);

KESTRIN_C_API kestrin_status kestrin_error_status(const kestrin_error *error);
/* The message, one line of UTF-8; valid until the error is freed. */
KESTRIN_C_API const char *kestrin_error_message(const kestrin_error *error);
KESTRIN_C_API void kestrin_error_free(kestrin_error *error);

/* "invalid argument", "message too long", ... (static storage). */
KESTRIN_C_API const char *kestrin_status_name(kestrin_status status);

#ifdef __cplusplus
}
#endif

#endif /* KESTRIN_KESTRIN_C_H */
