/* SPDX-License-Identifier: MIT */
/* Whether bytes from the start of a file are a JPM document. */
#ifndef JPM_VIPS_SNIFF_H
#define JPM_VIPS_SNIFF_H

#include <stddef.h>

/* Enough for the signature box and a file-type box with 20 compatible brands. */
#define JPM_SNIFF_BYTES 112

/* True when the signature box is followed by a file-type box whose brand or
 * list of compatible brands names "jpm ". */
int jpm_sniff(const unsigned char* bytes, size_t length);

#endif
