/*
 * Spells sixteen identity bytes as hyphenated hex text, taking each byte's high four bits first,
 * so 0x3F reads "3F".
 */
#include "identity.h"

namespace guid_messenger {

std::wstring FormatGUID(const Identity& bytes) {
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
        if (i == 3 || i == 5 || i == 7 || i == 9) text += L'-';
    }
    return text;
}

}  // namespace guid_messenger
