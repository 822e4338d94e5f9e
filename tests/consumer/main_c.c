/* Encodes a message through the installed shared library's C API and
 * checks its size. */
#include <stdio.h>

#include <kestrin/kestrin_c.h>

int main(void) {
    kestrin_symbol *symbol = NULL;
    kestrin_error *error = NULL;
    int size;
    if (kestrin_encode_text("AZTEC TEST", KESTRIN_NUL_TERMINATED, NULL, &symbol, &error) != KESTRIN_OK) {
        fprintf(stderr, "%s\n", kestrin_error_message(error));
        kestrin_error_free(error);
        return 1;
    }
    size = kestrin_symbol_size(symbol);
    kestrin_symbol_free(symbol);
    printf("%d\n", size);
    return size == 15 ? 0 : 1;
}
