// The --output pattern of a batch: the file name of each line or record.
//
//   %d, %05d, %-3d   the line or record number (flags 0 and -, a width of at
//   {n}              most two digits; one %d at most); {n} is the same number
//   {3}              the value of column 3 (1-based; --csv)
//   {sku}            the value of the column the header names "sku" (--csv --header)
//   {hash}           16 lower-case hex digits: the 64-bit FNV-1a hash of the
//                    message's bytes, as read (after the CSV unquoting)
//   %% {{ }}         a literal %, { or }
//
// A value from the data may not make the name leave the folders the
// pattern names: a column value used in a name may not be empty, hold a
// '/', a '\', a NUL or another control character, or make a path step of
// "." or "..".  (The pattern's own text is the user's and is taken as it
// stands.)
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::cli {

class NamePattern {
public:
    // UsageError naming --output for a pattern that is not one: a % not
    // followed by d or %, a width of three digits, two %d, a { without its
    // }, a lone }, an empty {}, or no field that differs from one record to
    // the next.  Column fields need `columns` (--csv); column names need
    // `named` (--header).
    static NamePattern parse(const std::string& pattern, bool columns, bool named);

    // Column names turned into numbers by the header's names.  UsageError
    // for a name the header does not have, or has twice.
    void resolveNames(std::span<const std::string> header);

    // Whether the names come from the data (a column or the hash), so that
    // two records may give one name; the number alone never does.
    bool fromData() const noexcept { return fromData_; }
    bool usesHash() const noexcept { return usesHash_; }
    // The highest column number a field names (0: none).
    std::size_t highestColumn() const noexcept;

    // The name of one record: `number` for %d and {n}, `fields` for the
    // columns, `hash` for {hash}.  InvalidArgument (kestrin::Error) for a
    // value that is not fit for a name, or a column the record lacks.
    std::string name(long number, std::span<const std::string> fields, std::string_view hash) const;

    const std::string& text() const noexcept { return text_; }

private:
    struct Field {
        enum class Kind { Literal, Number, Column, Hash } kind = Kind::Literal;
        std::string text;         // the literal, or the column's name
        std::size_t column = 0;   // 1-based; 0 while only named
        int width = 0;            // %d's width
        bool zeros = false;       // %0Nd
        bool left = false;        // %-Nd
    };
    std::string text_;
    std::vector<Field> fields_;
    bool fromData_ = false;
    bool usesHash_ = false;
};

// {hash} of a message: its 64-bit FNV-1a hash as 16 lower-case hex digits.
std::string messageHash(std::string_view message);

}  // namespace kestrin::cli
