/*
 * Labels the characters that are shown as boxes and sorts them into kinds. boxName tries the fixed
 * names first, then the ranges whose names are computed, and falls back to the code point, so it
 * has an answer for any value. boxKind is a separate chain of range checks that shares no table
 * with it: adding a name to kNames does not change a character's kind.
 */
#include "box_names.h"

#include <QChar>

#include <array>
#include <cstdint>

namespace lorvane::textview {
namespace {

// The C0 controls by their ASCII abbreviations, from U+0000: what their control
// pictures show, in letters that can be read at the text's size.
constexpr std::array<const char*, 32> kC0Names = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF", "VT", "FF", "CR", "SO", "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US",
};

// The C1 controls by their ISO 6429 abbreviations, from U+0080.
constexpr std::array<const char*, 32> kC1Names = {
    "PAD", "HOP", "BPH", "NBH", "IND", "NEL", "SSA", "ESA", "HTS", "HTJ", "VTS", "PLD", "PLU", "RI", "SS2", "SS3",
    "DCS", "PU1", "PU2", "STS", "CCH", "MW", "SPA", "EPA", "SOS", "SGC", "SCI", "CSI", "ST", "OSC", "PM", "APC",
};

struct Named {
    char32_t character;
    const char* name;
};

// boxName scans this from the front, so the order is free. The 42 must grow with the list. A name
// need not be unique: U+3164 and U+FFA0 are both "HF".
constexpr std::array<Named, 42> kNames = {{
    {0x00AD, "SHY"},  {0x061C, "ALM"},  {0x180E, "MVS"},  {0x200B, "ZWSP"}, {0x200C, "ZWNJ"}, {0x200D, "ZWJ"}, {0x200E, "LRM"},  {0x200F, "RLM"},
    {0x2028, "LSEP"}, {0x2029, "PSEP"}, {0x202A, "LRE"},  {0x202B, "RLE"},  {0x202C, "PDF"},  {0x202D, "LRO"},
    {0x202E, "RLO"},  {0x2060, "WJ"},   {0x2061, "FA"},   {0x2062, "IT"},   {0x2063, "IS"},   {0x2064, "IP"},
    {0x2066, "LRI"},  {0x2067, "RLI"},  {0x2068, "FSI"},  {0x2069, "PDI"},  {0x206A, "ISS"},  {0x206B, "ASS"},
    {0x206C, "IAFS"}, {0x206D, "AAFS"}, {0x206E, "NADS"}, {0x206F, "NODS"}, {0x3164, "HF"},   {0xFEFF, "BOM"},
    {0xFFA0, "HF"},   {0xFFF9, "IAA"},  {0xFFFA, "IAS"},  {0xFFFB, "IAT"},  {0xFFFC, "OBJ"},  {0xE0001, "LTAG"},
    {0xE007F, "CTAG"}, {0x034F, "CGJ"}, {0x115F, "HCF"},  {0x1160, "HJF"},
}};

} // namespace

QString boxName(char32_t character)
{
    if (character < 0x20)
        return QString::fromLatin1(kC0Names[character]);
    if (character == 0x7F)
        return QStringLiteral("DEL");
    // The range keeps the index within 0 to 31; U+0085 gives index 5, "NEL".
    if (character >= 0x80 && character <= 0x9F)
        return QString::fromLatin1(kC1Names[character - 0x80]);
    for (const Named& named : kNames) {
        if (named.character == character)
            return QString::fromLatin1(named.name);
    }
    // Numbering starts at 1 here and carries on in the next range: U+FE0F is VS16, U+E0100 is VS17
    // and U+E01EF is VS256.
    if (character >= 0xFE00 && character <= 0xFE0F)
        return QStringLiteral("VS%1").arg(character - 0xFE00 + 1);
    if (character >= 0xE0100 && character <= 0xE01EF)
        return QStringLiteral("VS%1").arg(character - 0xE0100 + 17);
    // Tag characters spell ASCII invisibly: the box shows the letter they stand for.
    if (character >= 0xE0020 && character <= 0xE007E)
        return QStringLiteral("T:") + QChar(static_cast<char16_t>(character - 0xE0000));
    // Pads to at least four digits, and longer values keep all of theirs. arg() writes hex in
    // lower case, so 0xFDD0 needs toUpper to become "U+FDD0".
    return QStringLiteral("U+%1").arg(static_cast<std::uint32_t>(character), 4, 16, QChar(u'0')).toUpper();
}

BoxKind boxKind(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return BoxKind::Control;
    if (c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
        return BoxKind::Direction;
    // Must come before the unassigned test, which would otherwise claim the code points in this
    // block that Unicode leaves unassigned.
    if (c >= 0xE0000 && c <= 0xE007F)
        return BoxKind::Tag;
    // The mask ignores the lowest bit and the plane, so it matches the last two code points of
    // every plane, such as U+FFFE and U+1FFFF.
    if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFEU) == 0xFFFEU || QChar::category(c) == QChar::Other_NotAssigned)
        return BoxKind::Unassigned;
    // Whatever is left lands here, even an ordinary letter, so the answer means something only for
    // characters shown as boxes.
    return BoxKind::Format;
}

QString clusterRestBoxName(std::int64_t characters)
{
    return QStringLiteral("+%1").arg(characters);
}

} // namespace lorvane::textview
