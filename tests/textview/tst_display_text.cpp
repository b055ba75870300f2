/*
 * Checks how the raw bytes of a line become text: the form shown, with visible symbols for
 * characters that cannot be seen, and the form copied, with the real characters. A table of byte
 * sequences drives toDisplay() and the three copy functions over the same input, so that they have
 * to agree. Further tests deal with charStartAtOrBefore(), which finds the start of the character
 * that a byte belongs to: it is held against a decode from byte 0, and then used to decode a
 * window of a line. Nothing here needs a widget or an application object.
 */
#include "display_text.h"
#include "sample_texts.h"

#include <QtTest>

#include <random>
#include <string>
#include <vector>

using namespace lorvane::textview;
using lorvane::testing::view;

namespace {

// Builds expected texts in UTF-16: a code point above U+FFFF becomes two units, high surrogate
// first, as U+1F600 becomes D83D DE00. Noncharacters and the byte order mark pass through as
// given, which the rows below rely on.
QString fromCodePoints(std::initializer_list<char32_t> cps)
{
    QString s;
    for (char32_t c : cps) {
        // Not QString::fromUcs4: it drops a leading byte order mark.
        if (QChar::requiresSurrogates(c)) {
            s.append(QChar(QChar::highSurrogate(c)));
            s.append(QChar(QChar::lowSurrogate(c)));
        } else
            s.append(QChar(static_cast<char16_t>(c)));
    }
    return s;
}

// One letter per UTF-16 code unit: x text, t tab, s symbol.
QString kindLetters(const std::vector<GlyphKind>& kinds)
{
    QString s;
    for (GlyphKind k : kinds)
        s.append(k == GlyphKind::Text ? u'x' : k == GlyphKind::Tab ? u't' : u's');
    return s;
}

QString offsetsText(const std::vector<std::int32_t>& offsets)
{
    QStringList parts;
    for (auto o : offsets)
        parts << QString::number(o);
    return parts.join(u',');
}

// Decoded character starts as a forward decode from byte 0 finds them.
std::vector<std::size_t> forwardStarts(std::string_view bytes)
{
    // One entry for each byte, holding the start of the character it belongs to: 'a' followed by
    // U+00E9 in two bytes gives 0, 1, 1.
    std::vector<std::size_t> startOf(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        // The walk depends on decodeChar() returning at least 1 and staying within the buffer,
        // also for invalid bytes, which count as characters of one byte.
        const auto length = static_cast<std::size_t>(decodeChar(bytes, at).length);
        for (std::size_t i = 0; i < length; ++i)
            startOf[at + i] = at;
        at += length;
    }
    return startOf;
}

} // namespace

class TestDisplayText : public QObject {
    Q_OBJECT
private slots:
    void mapping_data();
    void mapping();
    void validUtf8CopiesAsDecoded();
    void charStartAgreesWithForwardDecode_data();
    void charStartAgreesWithForwardDecode();
    void windowFromCharStartDecodesLikeWhole();
};

void TestDisplayText::mapping_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("copy");
    QTest::addColumn<QString>("kinds");
    // One offset for each UTF-16 unit shown, then the line's length in bytes. Both halves of a
    // surrogate pair carry the offset of the character's first byte, so an emoji and a z give
    // 0,0,4,5, and an empty line gives just 0.
    QTest::addColumn<QString>("offsets");

    // U+25CC, the dotted circle, is shown with kind s for characters that have no picture of their
    // own here, such as invisible or reordering ones. The copy column keeps the real character.
    const char32_t mark = 0x25CC;
    QTest::newRow("empty") << QByteArray() << QString() << QString() << "" << "0";
    QTest::newRow("ascii") << QByteArray("ab ~") << "ab ~" << "ab ~" << "xxxx" << "0,1,2,3,4";
    QTest::newRow("2-byte") << QByteArray("a\xC3\xA9") << fromCodePoints({'a', 0xE9}) << fromCodePoints({'a', 0xE9})
                            << "xx" << "0,1,3";
    QTest::newRow("3-byte") << QByteArray("\xE2\x82\xAC!") << fromCodePoints({0x20AC, '!'})
                            << fromCodePoints({0x20AC, '!'}) << "xx" << "0,3,4";
    QTest::newRow("4-byte as surrogate pair")
        << QByteArray("\xF0\x9F\x98\x80z") << fromCodePoints({0x1F600, 'z'}) << fromCodePoints({0x1F600, 'z'})
        << "xxx" << "0,0,4,5";
    QTest::newRow("highest scalar value") << QByteArray("\xF4\x8F\xBF\xBD") << fromCodePoints({0x10FFFD})
                                          << fromCodePoints({0x10FFFD}) << "xx" << "0,0,4";
    // Invalid sequences: every byte alone, in Windows-1252.
    QTest::newRow("overlong 2-byte") << QByteArray("\xC0\x80", 2) << fromCodePoints({0xC0, 0x20AC})
                                     << fromCodePoints({0xC0, 0x20AC}) << "xx" << "0,1,2";
    QTest::newRow("overlong C1") << QByteArray("\xC1\xBF") << fromCodePoints({0xC1, 0xBF})
                                 << fromCodePoints({0xC1, 0xBF}) << "xx" << "0,1,2";
    QTest::newRow("overlong 3-byte") << QByteArray("\xE0\x80\x80") << fromCodePoints({0xE0, 0x20AC, 0x20AC})
                                     << fromCodePoints({0xE0, 0x20AC, 0x20AC}) << "xxx" << "0,1,2,3";
    // After F0 the second byte must be at least 90, so the sequence breaks up. Windows-1252 has no
    // character for 8F: it shows as the mark and copies as U+008F.
    QTest::newRow("overlong 4-byte") << QByteArray("\xF0\x8F\xBF\xBF")
                                     << fromCodePoints({0xF0, mark, 0xBF, 0xBF})
                                     << fromCodePoints({0xF0, 0x8F, 0xBF, 0xBF}) << "xsxx" << "0,1,2,3,4";
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << fromCodePoints({0xED, 0xA0, 0x20AC})
                               << fromCodePoints({0xED, 0xA0, 0x20AC}) << "xxx" << "0,1,2,3";
    QTest::newRow("last before surrogates") << QByteArray("\xED\x9F\xBF") << fromCodePoints({0xD7FF})
                                            << fromCodePoints({0xD7FF}) << "x" << "0,3";
    // This would be U+110000: F4 takes a second byte up to 8F. The 90 has no character in
    // Windows-1252 either, hence the mark in second place.
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80")
                                    << fromCodePoints({0xF4, mark, 0x20AC, 0x20AC})
                                    << fromCodePoints({0xF4, 0x90, 0x20AC, 0x20AC}) << "xsxx" << "0,1,2,3,4";
    QTest::newRow("lead F5") << QByteArray("\xF5\x80") << fromCodePoints({0xF5, 0x20AC})
                             << fromCodePoints({0xF5, 0x20AC}) << "xx" << "0,1,2";
    QTest::newRow("truncated 3-byte at end") << QByteArray("a\xE2\x82") << fromCodePoints({'a', 0xE2, 0x201A})
                                             << fromCodePoints({'a', 0xE2, 0x201A}) << "xxx" << "0,1,2,3";
    QTest::newRow("truncated 4-byte at end") << QByteArray("\xF0\x9F\x98") << fromCodePoints({0xF0, 0x0178, 0x02DC})
                                             << fromCodePoints({0xF0, 0x0178, 0x02DC}) << "xxx" << "0,1,2,3";
    // The literal is split because a hex escape takes every hex digit that follows, and A is one.
    // The broken sequence must not swallow the A.
    QTest::newRow("truncated before ascii") << QByteArray("\xE2\x82" "A") << fromCodePoints({0xE2, 0x201A, 'A'})
                                            << fromCodePoints({0xE2, 0x201A, 'A'}) << "xxx" << "0,1,2,3";
    QTest::newRow("lone continuations") << QByteArray("\x80\xBF") << fromCodePoints({0x20AC, 0xBF})
                                        << fromCodePoints({0x20AC, 0xBF}) << "xx" << "0,1,2";
    QTest::newRow("windows-1252") << QByteArray("\x85\x93\x94\x9F\xA9\xFF")
                                  << fromCodePoints({0x2026, 0x201C, 0x201D, 0x0178, 0xA9, 0xFF})
                                  << fromCodePoints({0x2026, 0x201C, 0x201D, 0x0178, 0xA9, 0xFF}) << "xxxxxx"
                                  << "0,1,2,3,4,5,6";
    QTest::newRow("windows-1252 undefined") << QByteArray("\x81\x8D\x8F\x90\x9D")
                                            << fromCodePoints({mark, mark, mark, mark, mark})
                                            << fromCodePoints({0x81, 0x8D, 0x8F, 0x90, 0x9D}) << "sssss"
                                            << "0,1,2,3,4,5";
    // The byte falls back to Windows-1252 and comes out as U+00AD, so the choice of the mark has
    // to apply to the decoded result, not only to valid UTF-8.
    QTest::newRow("stray soft hyphen") << QByteArray("\xAD") << fromCodePoints({mark}) << fromCodePoints({0xAD})
                                       << "s" << "0,1";
    // Controls.
    QTest::newRow("tab") << QByteArray("a\tb") << "a\tb" << "a\tb" << "xtx" << "0,1,2,3";
    // Both lengths are explicit: without them the strings would end at the NUL. A C0 control shows
    // as U+2400 plus its code, so NUL as U+2400 and 1B as U+241B.
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << fromCodePoints({'a', 0x2400, 'b'}) << QString::fromUtf16(u"a\0b", 3)
                         << "xsx" << "0,1,2,3";
    QTest::newRow("C0 controls") << QByteArray("\x01\x1B\x1F") << fromCodePoints({0x2401, 0x241B, 0x241F})
                                 << fromCodePoints({0x01, 0x1B, 0x1F}) << "sss" << "0,1,2,3";
    QTest::newRow("CR and LF") << QByteArray("\r\n") << fromCodePoints({0x240D, 0x240A}) << "\r\n" << "ss"
                               << "0,1,2";
    QTest::newRow("DEL") << QByteArray("\x7F") << fromCodePoints({0x2421}) << fromCodePoints({0x7F}) << "s" << "0,1";
    // Here 85 arrives within a valid two-byte sequence and is the control U+0085; alone, in the
    // Windows-1252 row, the same byte is U+2026.
    QTest::newRow("C1 from UTF-8") << QByteArray("\xC2\x85\xC2\x9F") << fromCodePoints({mark, mark})
                                   << fromCodePoints({0x85, 0x9F}) << "ss" << "0,2,4";
    // Invisible and reordering characters.
    QTest::newRow("bidi embeddings and overrides")
        << QByteArray("\xE2\x80\xAA\xE2\x80\xAE") << fromCodePoints({mark, mark}) << fromCodePoints({0x202A, 0x202E})
        << "ss" << "0,3,6";
    QTest::newRow("bidi isolates") << QByteArray("\xE2\x81\xA6\xE2\x81\xA9") << fromCodePoints({mark, mark})
                                   << fromCodePoints({0x2066, 0x2069}) << "ss" << "0,3,6";
    QTest::newRow("arabic letter mark") << QByteArray("\xD8\x9C") << fromCodePoints({mark}) << fromCodePoints({0x061C})
                                        << "s" << "0,2";
    QTest::newRow("zero widths and marks") << QByteArray("\xE2\x80\x8B\xE2\x80\x8F")
                                           << fromCodePoints({mark, mark})
                                           << fromCodePoints({0x200B, 0x200F}) << "ss" << "0,3,6";
    // The joiners act: emoji sequences and Indic and Persian words need them.
    QTest::newRow("joiners") << QByteArray("\xE2\x80\x8C\xE2\x80\x8D") << fromCodePoints({0x200C, 0x200D})
                             << fromCodePoints({0x200C, 0x200D}) << "xx" << "0,3,6";
    // Whether they act depends on their neighbours: the line walker boxes them where they join nothing.
    QTest::newRow("presentation selectors") << QByteArray("\xEF\xB8\x8E\xEF\xB8\x8F") << fromCodePoints({0xFE0E, 0xFE0F})
                                            << fromCodePoints({0xFE0E, 0xFE0F}) << "xx" << "0,3,6";
    QTest::newRow("combining grapheme joiner") << QByteArray("a\xCD\x8F") << fromCodePoints({'a', mark})
                                               << fromCodePoints({'a', 0x034F}) << "xs" << "0,1,3";
    QTest::newRow("hangul choseong filler") << QByteArray("\xE1\x85\x9F") << fromCodePoints({mark})
                                            << fromCodePoints({0x115F}) << "s" << "0,3";
    QTest::newRow("noncharacters") << QByteArray("\xEF\xB7\x90\xEF\xB7\xAF\xEF\xBF\xBE\xEF\xBF\xBF")
                                   << fromCodePoints({mark, mark, mark, mark})
                                   << fromCodePoints({0xFDD0, 0xFDEF, 0xFFFE, 0xFFFF}) << "ssss" << "0,3,6,9,12";
    // Kinds and offsets follow the text shown: each character here is one mark, thus one letter
    // and one offset, though its copy is a surrogate pair.
    QTest::newRow("noncharacters of the other planes")
        << QByteArray("\xF0\x9F\xBF\xBE\xF4\x8F\xBF\xBF") << fromCodePoints({mark, mark})
        << fromCodePoints({0x1FFFE, 0x10FFFF}) << "ss" << "0,4,8";
    // The neighbours of the ranges above stay text, so a bound off by one shows here.
    QTest::newRow("next to the noncharacters") << QByteArray("\xEF\xB7\x8F\xEF\xB7\xB0\xEF\xBF\xBD")
                                               << fromCodePoints({0xFDCF, 0xFDF0, 0xFFFD})
                                               << fromCodePoints({0xFDCF, 0xFDF0, 0xFFFD}) << "xxx" << "0,3,6,9";
    QTest::newRow("blank fillers and the object placeholder")
        << QByteArray("\xE3\x85\xA4\xEF\xBE\xA0\xEF\xBF\xBC") << fromCodePoints({mark, mark, mark})
        << fromCodePoints({0x3164, 0xFFA0, 0xFFFC}) << "sss" << "0,3,6,9";
    QTest::newRow("unassigned code points set aside to be ignored")
        << QByteArray("\xE2\x81\xA5\xF3\xA0\x82\x80") << fromCodePoints({mark, mark})
        << fromCodePoints({0x2065, 0xE0080}) << "ss" << "0,3,7";
    QTest::newRow("line and paragraph separators")
        << QByteArray("\xE2\x80\xA8\xE2\x80\xA9") << fromCodePoints({mark, mark}) << fromCodePoints({0x2028, 0x2029})
        << "ss" << "0,3,6";
    QTest::newRow("word joiner to invisible plus")
        << QByteArray("\xE2\x81\xA0\xE2\x81\xA4") << fromCodePoints({mark, mark}) << fromCodePoints({0x2060, 0x2064})
        << "ss" << "0,3,6";
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBFx") << fromCodePoints({mark, 'x'})
                                     << fromCodePoints({0xFEFF, 'x'}) << "sx" << "0,3,4";
    QTest::newRow("soft hyphen") << QByteArray("\xC2\xAD") << fromCodePoints({mark}) << fromCodePoints({0xAD}) << "s"
                                 << "0,2";
    QTest::newRow("other format, supplementary")
        << QByteArray("\xF3\xA0\x80\x81") << fromCodePoints({mark}) << fromCodePoints({0xE0001}) << "s" << "0,4";
    QTest::newRow("mixed") << QByteArray("a\xE2\x80\xAE" "b\xFF\t\xC3\xA9")
                           << fromCodePoints({'a', mark, 'b', 0xFF, '\t', 0xE9})
                           << fromCodePoints({'a', 0x202E, 'b', 0xFF, '\t', 0xE9}) << "xsxxtx" << "0,1,4,5,6,7,9";
}

void TestDisplayText::mapping()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(QString, copy);
    QFETCH(QString, kinds);
    QFETCH(QString, offsets);

    const DisplayText display = toDisplay(view(bytes));
    QCOMPARE(display.text, shown);
    QCOMPARE(kindLetters(display.kind), kinds);
    QCOMPARE(offsetsText(display.byteOffset), offsets);
    QCOMPARE(toCopyText(view(bytes)), copy);
    QByteArray utf8("before ");
    appendCopyTextUtf8(utf8, view(bytes));
    QCOMPARE(utf8, "before " + copy.toUtf8());
    QCOMPARE(copyTextUtf8Size(view(bytes)), copy.toUtf8().size());
}

void TestDisplayText::validUtf8CopiesAsDecoded()
{
    const QByteArray text("Grüße, 東京 \xF0\x9F\x98\x80 — tab\tend \xE2\x80\xAE!");
    // Qt's own decoder serves as the reference. The U+202E near the end must be copied as it is,
    // though the display replaces it with the mark.
    QCOMPARE(toCopyText(view(text)), QString::fromUtf8(text));
}

void TestDisplayText::charStartAgreesWithForwardDecode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The four 80 bytes after the emoji test how far the look-back goes: the first is at offset
    // 10, four bytes after the lead F0 at 6, so it stands alone although just continuation bytes
    // lie between.
    QTest::newRow("fixed mix") << QByteArray("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x80\x80\x80\x80\xE2\x82"
                                             "b\xED\xA0\x80\xF4\x90\x80\x80\xC0\x80\xF0\x9F\x98");

    // Random buffers built from pieces that stress the look-back: valid sequences of every
    // length, truncated ones and runs of continuation bytes.
    const std::vector<QByteArray> pieces = {
        "a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xBF\xBF", "\xE2\x82", "\xF0\x9F\x98",
        "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE0\x80\x80", "\xC2", "\xF4\x8F\xBF\xBF", "\n",
    };
    std::mt19937 random(20240607);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    for (int round = 0; round < 8; ++round) {
        QByteArray buffer;
        // Pieces can join into new characters, as E2 82 followed by 80 does, so the expected
        // starts come from decoding the buffer, not from the pieces' borders.
        for (int i = 0; i < 300; ++i)
            buffer += pieces[pick(random)];
        QTest::addRow("random %d", round) << buffer;
    }
}

void TestDisplayText::charStartAgreesWithForwardDecode()
{
    QFETCH(QByteArray, bytes);
    const std::string_view b = view(bytes);
    const auto starts = forwardStarts(b);
    for (std::size_t at = 0; at < b.size(); ++at) {
        if (charStartAtOrBefore(b, at) != starts[at])
            QFAIL(qPrintable(QStringLiteral("offset %1: %2 instead of %3")
                                 .arg(at)
                                 .arg(charStartAtOrBefore(b, at))
                                 .arg(starts[at])));
    }
    // The end counts as a start of its own, even when the last sequence is cut short, so the
    // length of the line is a valid argument.
    QCOMPARE(charStartAtOrBefore(b, b.size()), b.size());
}

void TestDisplayText::windowFromCharStartDecodesLikeWhole()
{
    // What the view does with a long line: decode only a window, starting at a decoded
    // character start.
    const QByteArray line = QByteArray("x\xE2\x82\xAC\xF0\x9F\x98\x80\x80y\xC3").repeated(50);
    const std::string_view b = view(line);
    const DisplayText whole = toDisplay(b);
    // The pattern is 11 bytes and the step 7, which share no factor, so the windows are asked for
    // at each position within the pattern, inside characters too.
    for (std::size_t from = 0; from < b.size(); from += 7) {
        // At 7, the last byte of the first emoji, this goes back to 4.
        const std::size_t start = charStartAtOrBefore(b, from);
        const DisplayText part = toDisplay(b.substr(start, 40));
        // The search stops at the first unit with that offset, so for a surrogate pair at the high
        // half.
        const auto firstCodeUnit = static_cast<qsizetype>(
            std::find(whole.byteOffset.begin(), whole.byteOffset.end(), static_cast<std::int32_t>(start))
            - whole.byteOffset.begin());
        // byteOffset has one closing entry more than the text has units, so this fails both when
        // the start is missing and when only the end matches.
        QVERIFY(firstCodeUnit < whole.text.size());
        // The window's glyphs are the whole line's, except possibly a sequence cut at its end.
        const QString expected = whole.text.mid(firstCodeUnit, part.text.size());
        // A cut sequence has at most three bytes, each then shown as a character, so leaving out
        // the last four units is enough. The window at 0 ends with F0 9F 98: three characters,
        // where the whole line has a surrogate pair.
        const qsizetype safe = part.text.size() - 4;
        QCOMPARE(part.text.left(safe), expected.left(safe));
    }
}

QTEST_APPLESS_MAIN(TestDisplayText)
#include "tst_display_text.moc"
