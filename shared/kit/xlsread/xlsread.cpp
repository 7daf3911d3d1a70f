// xlsread: the first worksheet of a binary Excel workbook, read with FreeXL, written to standard
// output for the import (shared/kit/xlsfile.cpp). FreeXL faults on some crafted files (reads
// past its buffers), so the import runs it as a process of its own, with bounded time and
// memory and no core file: a fault ends this process, never the program of the clerk.
//
// Output: "WXLS1", then records of a tag byte, a 32-bit little-endian length and the payload:
//   'D' rows (u32) and columns (u32) of the sheet
//   'C' row (u32), column (u16), kind (u8: 1 number, 2 text, 3 date, 4 date-time, 5 time), UTF-8 text
//   'E' an error (i32): a FreeXL code, or one of the codes below
//   'Z' the end (nothing after it)
#include <freexl.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define WAGE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WAGE_ASAN 1
#endif
#endif

namespace {

constexpr int kPassword = -1000;
constexpr int kNoSheet = -1001;
constexpr int kTooLarge = -1002;

void limit(int resource, rlim_t value)
{
    rlimit r{value, value};
    setrlimit(resource, &r);
}

void put(char tag, const std::string &payload)
{
    const uint32_t n = static_cast<uint32_t>(payload.size());
    const unsigned char len[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                  static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
    std::fputc(tag, stdout);
    std::fwrite(len, 1, 4, stdout);
    std::fwrite(payload.data(), 1, payload.size(), stdout);
}

std::string u32(uint32_t v)
{
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

int fail(int code, const void *handle)
{
    put('E', u32(static_cast<uint32_t>(code)));
    if (handle)
        freexl_close(handle);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    limit(RLIMIT_CORE, 0);
    limit(RLIMIT_CPU, 60);
#ifndef WAGE_ASAN
    // AddressSanitizer reserves far more address space than this; its builds go without.
    limit(RLIMIT_AS, rlim_t(2048) * 1024 * 1024);
#endif
    if (argc != 2) {
        std::fprintf(stderr, "usage: xlsread <file.xls>\n");
        return 2;
    }
    std::fwrite("WXLS1", 1, 5, stdout);
    const void *handle = nullptr;
    const int rc = freexl_open(argv[1], &handle);
    if (rc != FREEXL_OK)
        return fail(rc, handle);
    unsigned int info = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        return fail(kPassword, handle);
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &info) != FREEXL_OK || info == 0)
        return fail(kNoSheet, handle);
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK
        || freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK)
        return fail(kNoSheet, handle);
    // A binary sheet holds at most 65,536 rows of 256 columns; newer writers allow more rows.
    if (rows > 1048576 || columns > 16384 || uint64_t(rows) * columns > uint64_t(65536) * 256)
        return fail(kTooLarge, handle);
    put('D', u32(rows) + u32(columns));
    char number[64];
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell;
            const int got = freexl_get_cell_value(handle, r, c, &cell);
            if (got != FREEXL_OK)
                return fail(got, handle);
            char kind = 0;
            std::string text;
            switch (cell.type) {
            case FREEXL_CELL_INT:
                std::snprintf(number, sizeof number, "%d", cell.value.int_value);
                kind = 1;
                text = number;
                break;
            case FREEXL_CELL_DOUBLE:
                std::snprintf(number, sizeof number, "%.17g", cell.value.double_value);
                kind = 1;
                text = number;
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                kind = 2;
                break;
            case FREEXL_CELL_DATE:
                kind = 3;
                break;
            case FREEXL_CELL_DATETIME:
                kind = 4;
                break;
            case FREEXL_CELL_TIME:
                kind = 5;
                break;
            default:
                continue;   // empty
            }
            if (kind != 1) {
                if (!cell.value.text_value)
                    continue;
                text = cell.value.text_value;
            }
            if (text.empty())
                continue;
            put('C', u32(r) + std::string{static_cast<char>(c), static_cast<char>(c >> 8), kind} + text);
        }
    }
    put('Z', std::string());
    freexl_close(handle);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
