/* SPDX-License-Identifier: MIT */
#include "Sniff.h"

#include <stdint.h>
#include <string.h>

static const unsigned char kSignatureBox[12] = {0x00, 0x00, 0x00, 0x0C, 'j',  'P',
                                                ' ',  ' ',  0x0D, 0x0A, 0x87, 0x0A};

static uint32_t big_endian32(const unsigned char* bytes) {
    return (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | bytes[3];
}

int jpm_sniff(const unsigned char* bytes, size_t length) {
    /* Signature, then the file-type box: length, "ftyp", brand, minor version. */
    if (!bytes || length < 28 || memcmp(bytes, kSignatureBox, sizeof kSignatureBox) != 0 ||
        memcmp(bytes + 16, "ftyp", 4) != 0)
        return 0;
    if (memcmp(bytes + 20, "jpm ", 4) == 0) return 1;
    const uint32_t box_length = big_endian32(bytes + 12);
    if (box_length < 16) return 0;
    /* Only the compatible brands both inside the box and among the bytes read. */
    size_t end = 12 + (size_t)box_length;
    if (end > length) end = length;
    for (size_t at = 28; at + 4 <= end; at += 4)
        if (memcmp(bytes + at, "jpm ", 4) == 0) return 1;
    return 0;
}
