// The records of a CSV input (--csv), after RFC 4180: fields separated by
// commas, records by CRLF or LF; a field in double quotes may hold commas,
// line ends (kept as they stand, CRLF or LF) and quotes written twice.  A
// UTF-8 byte-order mark at the start of the input is dropped.
//
// A quote where a field does not start with one, or text after a closing
// quote, makes the record faulty (it is reported, the others go on: where
// it ends stays clear).  A quoted field that the input ends inside, or that
// runs on past MAX_RECORD_BYTES, ends the reading: the records after it
// cannot be told apart.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "text_input.h"

namespace kestrin::cli {

struct CsvRecord {
    long number = 0;  // 1-based after the header; the header is record 0
    long line = 0;    // the line the record starts on
    std::vector<std::string> fields;
    std::string fault;  // not empty: why the record is malformed
};

class CsvReader {
public:
    // The most bytes one record may take.
    static constexpr std::size_t MAX_RECORD_BYTES = std::size_t{1} << 20;

    // Reads the lines of `lines`, which must outlive the reader; with
    // `header`, the first record is the header, record 0.
    CsvReader(LineReader& lines, bool header) : lines_(lines), number_(header ? -1 : 0) {}

    // The next record, or nullopt at the end of the input or once the line
    // reader is told to stop.  TypeMismatch (kestrin::Error) naming the
    // record and its line for a quoted field the input ends inside, a record
    // past MAX_RECORD_BYTES or a line past MAX_MESSAGE_BYTES; the line
    // reader's errors as they are.
    std::optional<CsvRecord> next();

private:
    LineReader& lines_;
    long number_;
};

// "record 4 (line 7)", or "the header (line 1)" for record 0: how errors
// name a record.
std::string csvRecordName(long number, long line);

// The number of records (CSV) or lines in a regular file, read from byte
// `from` of `fd` without moving its offset; nullopt when fd is not a
// regular file or cannot be read.  Counted as CsvReader and LineReader
// count them, so that it is the total of a batch's progress.
std::optional<std::size_t> countRecords(int fd, off_t from, bool csv);

// The 1-based column `ref` names: a number 1 to 100000, or a name of
// `header` (nullptr: no header).  UsageError naming --column otherwise.
std::size_t columnNumber(const std::string& ref, const std::vector<std::string>* header);

}  // namespace kestrin::cli
