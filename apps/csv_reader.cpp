/*
 * Splits text input into CSV records, counts the records of a file ahead of reading, and turns a
 * column reference into a column number. Reading pulls lines from the line reader and runs their
 * characters through a four-state machine; a record spans several lines while a quoted field stays
 * open. The counter steps through the same states over raw bytes, so a change to the transitions
 * of one must be made in the other, or totals and records drift apart. A fault that leaves the
 * record's end clear is stored in the record; one that loses the end is thrown.
 */
#include "csv_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "kestrin/core/error.h"
#include "options.h"

namespace kestrin::cli {

namespace {

// Where the reading stands within a record.  The reader and the counter
// step through the same states, so that they end records at the same
// places, faulty ones included.
enum class State {
    FieldStart,  // before a field's first character
    Unquoted,    // in a field that did not start with a quote
    Quoted,      // in a quoted field
    QuoteSeen,   // a quote in a quoted field: a doubled quote or the closing one
};

[[noreturn]] void malformed(long number, long line, const std::string& why) {
    throwError(ErrorKind::TypeMismatch, "malformed CSV: " + csvRecordName(number, line) + ": " + why);
}

}  // namespace

std::string csvRecordName(long number, long line) {
    const std::string where = "(line " + std::to_string(line) + ")";
    return number == 0 ? "the header " + where : "record " + std::to_string(number) + " " + where;
}

// Takes as many lines as the record needs. The field, the state and the byte count live outside
// the loop, so that a field left open by one line carries on in the next.
std::optional<CsvRecord> CsvReader::next() {
    CsvRecord record;
    std::string field;
    std::size_t bytes = 0;
    State state = State::FieldStart;
    long quoteLine = 0;  // the line a quoted field started on
    // The first fault is kept; later ones in the same record do not replace it.
    const auto fault = [&](const std::string& why) {
        if (record.fault.empty()) record.fault = why;
    };
    for (;;) {
        std::optional<InputLine> line = lines_.next();
        if (!line) {
            // No line was taken for this record, so the input ended between records, which is the
            // normal end.
            if (record.line == 0) return std::nullopt;
            if (lines_.stopped()) return std::nullopt;  // a record cut by the stop is dropped
            // The loop goes round again in the Quoted state alone, so a record cut off here has an
            // open quote and quoteLine is set.
            malformed(record.number, record.line,
                      "the quoted field that starts on line " + std::to_string(quoteLine) +
                          " has no closing quote; the input ends inside it");
        }
        if (record.line == 0) {
            // number_ starts at -1 with a header and at 0 without, so the first record becomes 0
            // or 1.
            record.number = ++number_;
            record.line = line->number;
        }
        if (line->tooLong) {
            malformed(record.number, record.line,
                      "line " + std::to_string(line->number) + " holds more than " +
                          std::to_string(MAX_MESSAGE_BYTES) + " bytes; records so long are not read");
        }
        std::string_view text = line->text;
        // The mark has to go before the characters are stepped through: left in, it would start an
        // unquoted field, and a quote right after it would be a fault.
        if (line->number == 1) text = dropByteOrderMark(text);
        // Line ends count too, so a quoted field that swallows nothing but empty lines still
        // reaches the limit. The check comes before the text is added to the field.
        bytes += text.size() + line->end.size();
        if (bytes > MAX_RECORD_BYTES) {
            malformed(record.number, record.line,
                      "the record runs on past " + std::to_string(MAX_RECORD_BYTES >> 20) +
                          " MiB; is a closing quote missing?");
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            switch (state) {
                case State::FieldStart:
                    if (c == '"') {
                        state = State::Quoted;
                        quoteLine = line->number;
                    } else if (c == ',') {
                        record.fields.push_back(std::move(field));
                        field.clear();
                    } else {
                        field += c;
                        state = State::Unquoted;
                    }
                    break;
                case State::Unquoted:
                    if (c == ',') {
                        record.fields.push_back(std::move(field));
                        field.clear();
                        state = State::FieldStart;
                    } else {
                        // The quote stays in the field as text and the state does not change, so
                        // commas go on splitting and the line end still ends the record.
                        if (c == '"') {
                            fault("a quote inside field " + std::to_string(record.fields.size() + 1) +
                                  ", which does not start with one (quote the field and write the quote twice)");
                        }
                        field += c;
                    }
                    break;
                case State::Quoted:
                    if (c == '"') {
                        // What the quote means depends on the next character. In "a""b" the second
                        // quote leads here, the third adds one quote and returns to Quoted, and
                        // the field becomes a"b.
                        state = State::QuoteSeen;
                    } else {
                        field += c;
                    }
                    break;
                case State::QuoteSeen:
                    if (c == '"') {
                        field += '"';
                        state = State::Quoted;
                    } else if (c == ',') {
                        record.fields.push_back(std::move(field));
                        field.clear();
                        state = State::FieldStart;
                    } else {
                        // The closing quote is not put back: "ab"c gives the field abc. Going on
                        // as Unquoted lets the record end with this line, so the next one can
                        // still be read.
                        fault("text after the closing quote of field " + std::to_string(record.fields.size() + 1) +
                              " (a quote inside a quoted field is written twice)");
                        field += c;
                        state = State::Unquoted;
                    }
                    break;
            }
        }
        // QuoteSeen does not count as open: a line end after a quote shows that it was the closing
        // one.
        if (state == State::Quoted) {
            field += line->end;  // a line end inside quotes is the field's
            continue;
        }
        // The last field has no comma after it, so it is stored here. The line "a," gives two
        // fields, the second empty, and an empty line gives one empty field.
        record.fields.push_back(std::move(field));
        return record;
    }
}

// A header is counted like any other record. Without csv the state never leaves FieldStart, so
// each newline ends a record.
std::optional<std::size_t> countRecords(int fd, off_t from, bool csv) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::size_t records = 0;
    State state = State::FieldStart;
    bool open = false;  // bytes read since the last record ended
    char buffer[1 << 16];
    for (off_t at = from;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        // The offset has not moved yet, so an interrupted read is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        // The reader drops a byte-order mark at the start, before a quote
        // there can open a field.
        const bool first = at == from;
        at += n;
        const ssize_t skip = first && csv && n >= 3 && std::string_view(buffer, 3) == "\xEF\xBB\xBF" ? 3 : 0;
        if (skip > 0) open = true;  // the mark alone is a line, as the line reader reads it
        for (ssize_t i = skip; i < n; ++i) {
            const char c = buffer[i];
            // After a closing quote the newline ends the record as well; the CR of a CRLF there
            // first turns the state to Unquoted, with the same result.
            if (c == '\n' && state != State::Quoted) {
                ++records;
                state = State::FieldStart;
                open = false;
                continue;
            }
            open = true;
            if (!csv) continue;
            switch (state) {
                case State::FieldStart:
                    state = c == '"' ? State::Quoted : c == ',' ? State::FieldStart : State::Unquoted;
                    break;
                case State::Unquoted:
                    if (c == ',') state = State::FieldStart;
                    break;
                case State::Quoted:
                    if (c == '"') state = State::QuoteSeen;
                    break;
                case State::QuoteSeen:
                    state = c == '"' ? State::Quoted : c == ',' ? State::FieldStart : State::Unquoted;
                    break;
            }
        }
    }
    // A last record without a newline still counts: "a\nb" and "a\nb\n" both give 2.
    return records + (open ? 1 : 0);
}

std::size_t columnNumber(const std::string& ref, const std::vector<std::string>* header) {
    // Digits alone are always a position: "2" is column 2 even if a header field is called 2,
    // while "-1" is looked up as a name. The number is not compared with the header's length here.
    if (const auto n = wholeNumber(ref); n && ref.find_first_not_of("0123456789") == std::string::npos) {
        if (*n < 1 || *n > 100000) throw UsageError("--column " + ref + ": columns are 1 to 100000");
        return static_cast<std::size_t>(*n);
    }
    if (header == nullptr) throw UsageError("--column " + ref + ": a column named by its header needs --header");
    // Positions are 1-based, which leaves 0 to mean not found. The loop runs on after a match,
    // because a second column of that name makes the reference ambiguous.
    std::size_t found = 0;
    for (std::size_t i = 0; i < header->size(); ++i) {
        if ((*header)[i] != ref) continue;
        if (found != 0) {
            throw UsageError("--column " + ref + ": the header names two columns " + ref +
                             "; give the column by its number");
        }
        found = i + 1;
    }
    if (found == 0) throw UsageError("--column " + ref + ": the header has no column " + ref);
    return found;
}

}  // namespace kestrin::cli
