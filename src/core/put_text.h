// SPDX-License-Identifier: MIT
// The one put_text: a text whose length is known where it is written (a
// string literal, or an array that holds one), put whole through its
// output's own put(out, bytes, length), whatever that output is (a buffer
// being filled, a program's standard output).
#ifndef TOLVARIN_PUT_TEXT_H
#define TOLVARIN_PUT_TEXT_H

#include <stddef.h>

template <typename Out, size_t size>
inline auto put_text(Out *out, const char (&text)[size]) -> decltype(put(out, text, size - 1))
{
    return put(out, text, size - 1);
}

#endif
