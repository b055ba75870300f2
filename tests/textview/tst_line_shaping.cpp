/*
 * Checks how single lines of mixed scripts, marks and invisible characters are laid out, how far a
 * word selection reaches, and what ends up on screen. Most of the coverage is a table of lines
 * with their expected runs and byte offsets, each laid out through OneLine and handed to one
 * shared check. Word selection is tested on a line source alone, without a view. The last test
 * renders a real view and compares pixels, using a separate layout of the same line to find where
 * the mark and the text lie.
 */
#include "shaping_checks.h"
#include "shown_view.h"

#include <QApplication>
#include <QRawFont>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

using namespace lorvane;
using namespace lorvane::testing;


// Qt Test runs a slot once per row of the slot with the same name plus _data, so the two must be
// renamed together, and the column names must match the QFETCH names.
class LineShapingTest : public QObject {
    Q_OBJECT

private slots:
    void scripts_data();
    void scripts();
    void wordsKeepTheirClusters_data();
    void wordsKeepTheirClusters();
    void directionalControlsDoNotActOnScreen_data();
    void directionalControlsDoNotActOnScreen();
};

void LineShapingTest::scripts_data()
{
    // A row gives the line, its runs, a glyph count that leaves the marks out, the byte offsets
    // where characters start, and those offsets from left to right on screen. In the runs S is
    // shaped text, with its marks in brackets, G is plain glyphs and B is the box of a mark.
    // Offsets count UTF-8 bytes, so a Hebrew or Arabic letter takes two.
    addShapingColumns();

    // Natural right-to-left text reads as its script reads, inside a left-to-right line.
    QTest::newRow("arabic, joined") << utf8(u8"سلام") << "S" << 3 << "0,2,4,6" << "6,4,2,0";
    // Digits keep their own left-to-right order inside the right-to-left stretch: 7,8,9 come
    // first, then the space at 6 and the letters 4,2,0. The last space and the x stay at the
    // right, as the line itself runs left to right.
    QTest::newRow("arabic with digits") << utf8(u8"عدد 123 x") << "S" << 9 << "0,2,4,6,7,8,9,10,11"
                                        << "7,8,9,6,4,2,0,10,11";
    QTest::newRow("hebrew") << utf8(u8"שלום") << "S" << 4 << "0,2,4,6" << "6,4,2,0";
    // Only the Hebrew letters at 3 to 9 are reversed; the spaces at 2 and 11 stay on the outside,
    // with the Latin text.
    QTest::newRow("latin and hebrew") << utf8(u8"ab שלום cd") << "S" << 10 << "0,1,2,3,5,7,9,11,12,13"
                                      << "0,1,2,9,7,5,3,11,12,13";
    // Clusters that shape into fewer glyphs than characters, none of them a dotted circle.
    QTest::newRow("devanagari conjuncts") << utf8(u8"क्षत्रिय") << "S" << 6 << "0,9,21" << "0,9,21";
    // The vowel signs at bytes 6 and 15 belong to the consonants before them, so neither offset is
    // listed.
    QTest::newRow("thai") << utf8(u8"สวัสดี") << "S" << 6 << "0,3,9,12" << "0,3,9,12";
    QTest::newRow("latin, one combining mark") << utf8(u8"e\u0301x") << "S" << 3 << "0,3" << "0,3";
    // The e takes one byte and each accent two, so the x starts at 5 and nothing between is a
    // position.
    QTest::newRow("latin, two combining marks") << utf8(u8"e\u0301\u0323x") << "S" << 4 << "0,5" << "0,5";
    QTest::newRow("hangul jamo") << utf8(u8"\u1112\u1161\u11ab") << "S" << 1 << "0" << "0";
    QTest::newRow("emoji ZWJ sequence") << utf8(u8"👨\u200d👩\u200d👧\u200d👦") << "S" << 1 << "0" << "0";
    QTest::newRow("emoji with a skin tone") << utf8(u8"👍🏽") << "S" << 1 << "0" << "0";
    QTest::newRow("emoji presentation selector") << utf8(u8"\u2764\ufe0f") << "S" << 2 << "0" << "0";
    QTest::newRow("flag") << utf8(u8"🇩🇪") << "S" << 1 << "0" << "0";
    // The ZWNJ fills bytes 4 to 6 and belongs to the letter at 2: it is doing its work here, so it
    // gets neither a box nor an offset.
    QTest::newRow("persian with ZWNJ") << utf8(u8"می\u200cخواهم") << "S" << 8 << "0,2,7,9,11,13,15"
                                      << "15,13,11,9,7,2,0";
    // Directional controls never act: a mark, and the text after it in its own order.
    QTest::newRow("LRE") << utf8(u8"ab\u202acd") << "G B(LRE) G" << 4 << "0,1,2,5,6" << "0,1,2,5,6";
    QTest::newRow("RLE") << utf8(u8"ab\u202bcd") << "G B(RLE) G" << 4 << "0,1,2,5,6" << "0,1,2,5,6";
    QTest::newRow("PDF") << utf8(u8"ab\u202ccd") << "G B(PDF) G" << 4 << "0,1,2,5,6" << "0,1,2,5,6";
    QTest::newRow("LRO") << utf8(u8"ab\u202dcd") << "G B(LRO) G" << 4 << "0,1,2,5,6" << "0,1,2,5,6";
    QTest::newRow("RLO") << utf8(u8"ab\u202ecd") << "G B(RLO) G" << 4 << "0,1,2,5,6" << "0,1,2,5,6";
    QTest::newRow("LRI") << utf8(u8"ab\u2066cd") << "G B(LRI) G" << 4 << "0,1,2,5,6" << "0,1,2,5,6";
    QTest::newRow("RLI") << utf8(u8"ab\u2067cd") << "G B(RLI) G" << 4 << "0,1,2,5,6" << "0,1,2,5,6";
    QTest::newRow("FSI") << utf8(u8"ab\u2068cd") << "G B(FSI) G" << 4 << "0,1,2,5,6" << "0,1,2,5,6";
    QTest::newRow("PDI") << utf8(u8"ab\u2069cd") << "G B(PDI) G" << 4 << "0,1,2,5,6" << "0,1,2,5,6";
    QTest::newRow("LRM") << utf8(u8"ab\u200ecd") << "G B(LRM) G" << 4 << "0,1,2,5,6" << "0,1,2,5,6";
    QTest::newRow("RLM") << utf8(u8"ab\u200fcd") << "G B(RLM) G" << 4 << "0,1,2,5,6" << "0,1,2,5,6";
    // This control takes two bytes in UTF-8 where the ones above take three, so the text after it
    // resumes at 4 and not at 5.
    QTest::newRow("ALM") << utf8(u8"ab\u061ccd") << "G B(ALM) G" << 4 << "0,1,2,4,5" << "0,1,2,4,5";
    // In text that is shaped a mark is a neutral character: it splits no run.
    QTest::newRow("RLO before hebrew") << utf8(u8"a\u202eשל b") << "S[RLO]" << 5 << "0,1,4,6,8,9"
                                       << "0,1,6,4,8,9";
    // The two marks stay at the outer ends, 0 and 7, and only the letters at 3 and 5 change
    // places.
    QTest::newRow("isolate around hebrew") << utf8(u8"\u2067של\u2069 z") << "S[RLI,PDI]" << 4
                                           << "0,3,5,7,10,11" << "0,5,3,7,10,11";
    // A mark in right-to-left text is ordered with it, on the side of the letters it stands between.
    QTest::newRow("ZWSP inside hebrew") << utf8(u8"[א\u200bאבגדהוזחט]") << "S[ZWSP]" << 12
                                        << "0,1,3,6,8,10,12,14,16,18,20,22,24" << "0,22,20,18,16,14,12,10,8,6,3,1,24";
    // The mark parts lam from alef, so the count is 4 where the same word without it, in the first
    // row, gives 3.
    QTest::newRow("ZWSP inside arabic") << utf8(u8"سل\u200bام") << "S[ZWSP]" << 4 << "0,2,4,7,9" << "9,7,4,2,0";
    QTest::newRow("RLM inside hebrew") << utf8(u8"ab של\u200fום cd") << "S[RLM]" << 10
                                       << "0,1,2,3,5,7,10,12,14,15,16" << "0,1,2,12,10,7,5,3,14,15,16";
    // The three marks at 6, 15 and 20 are reversed along with the 13 letters, so the words too
    // read from right to left.
    QTest::newRow("hebrew words between ZWSPs") << utf8(u8"אני\u200bאוהב\u200bאת\u200bהעיר") << "S[ZWSP,ZWSP,ZWSP]" << 13
                                                << "0,2,4,6,9,11,13,15,17,20,22,24,27,29,31,33"
                                                << "33,31,29,27,24,22,20,17,15,13,11,9,6,4,2,0";
    QTest::newRow("ESC inside arabic") << QByteArray("\xd8\xb3\xd9\x84\x1b\xd8\xa7\xd9\x85") << "S[ESC]" << 4
                                       << "0,2,4,5,7" << "7,5,4,2,0";
    // Other invisible characters show as marks too.
    QTest::newRow("ZWSP") << utf8(u8"a\u200bb") << "G B(ZWSP) G" << 2 << "0,1,4" << "0,1,4";
    QTest::newRow("word joiner") << utf8(u8"a\u2060b") << "G B(WJ) G" << 2 << "0,1,4" << "0,1,4";
    QTest::newRow("BOM") << utf8(u8"\ufeffa") << "B(BOM) G" << 1 << "0,3" << "0,3";
    QTest::newRow("soft hyphen") << utf8(u8"co\u00adop") << "G B(SHY) G" << 4 << "0,1,2,4,5" << "0,1,2,4,5";
    QTest::newRow("C1 control") << utf8(u8"a\u0085b") << "G B(NEL) G" << 2 << "0,1,3" << "0,1,3";
    QTest::newRow("tag letters") << utf8(u8"a\U000E0068\U000E0069") << "G B(T:h) B(T:i)" << 1 << "0,1,5" << "0,1,5";
    // Only the ESC byte becomes a mark; the rest of the sequence is drawn as ordinary text, which
    // makes four glyphs with the a.
    QTest::newRow("C0 control") << QByteArray("a\x1b[0m") << "G B(ESC) G" << 4 << "0,1,2,3,4" << "0,1,2,3,4";
    // The joiners and presentation selectors act where they join something; elsewhere
    // they are boxes too, each a character of its own to the caret.
    QTest::newRow("ZWNJ between latin letters") << utf8(u8"pay\u200cpal.com") << "G B(ZWNJ) G" << 10 << "0,1,2,3,6,7,8,9,10,11,12" << "0,1,2,3,6,7,8,9,10,11,12";
    QTest::newRow("ZWJ between latin letters") << utf8(u8"a\u200db") << "G B(ZWJ) G" << 2 << "0,1,4" << "0,1,4";
    QTest::newRow("ZWJ after a latin accent") << utf8(u8"e\u0301\u200dx") << "S[ZWJ]" << 2 << "0,3,6" << "0,3,6";
    QTest::newRow("ZWJ at the line's start") << utf8(u8"\u200dab") << "B(ZWJ) G" << 2 << "0,3,4" << "0,3,4";
    QTest::newRow("ZWNJ at the line's end") << utf8(u8"ab\u200c") << "G B(ZWNJ)" << 2 << "0,1,2" << "0,1,2";
    // With no right-to-left letter after it, the mark stands to the right of the Arabic, in the
    // line's own direction: 2,0 and then 4.
    QTest::newRow("ZWJ after arabic at the end") << utf8(u8"\u0633\u0644\u200d") << "S[ZWJ]" << 2 << "0,2,4" << "2,0,4";
    QTest::newRow("ZWNJ between arabic and latin") << utf8(u8"\u0633\u0644\u200cab") << "S[ZWNJ]" << 4 << "0,2,4,7,8" << "2,0,4,7,8";
    QTest::newRow("ZWJ between emoji and a letter") << utf8(u8"\U0001F600\u200da") << "G B(ZWJ) G" << 2 << "0,4,7" << "0,4,7";
    // The joiner shapes the conjunct here, so all four characters are one cluster, with no mark.
    QTest::newRow("ZWJ in a devanagari half form") << utf8(u8"\u0915\u094d\u200d\u0937") << "S" << 3 << "0" << "0";
    // The ZWNJ keeps the two consonants apart: it stays with the first cluster, bytes 0 to 8, and
    // the second starts at 9.
    QTest::newRow("ZWNJ after a virama") << utf8(u8"\u0915\u094d\u200c\u0937") << "S" << 4 << "0,9" << "0,9";
    QTest::newRow("ZWNJ in vocalised persian") << utf8(u8"\u0645\u06cc\u064e\u200c\u062e\u0648") << "S" << 6 << "0,2,9,11" << "11,9,2,0";
    QTest::newRow("emoji ZWJ sequence after a selector") << utf8(u8"\u2764\ufe0f\u200d\U0001F525") << "S" << 4 << "0" << "0";
    QTest::newRow("keycap") << utf8(u8"1\ufe0f\u20e3") << "S" << 3 << "0" << "0";
    QTest::newRow("lone VS16") << utf8(u8"a\ufe0fb") << "G B(VS16) G" << 2 << "0,1,4" << "0,1,4";
    QTest::newRow("VS16 at the line's start") << utf8(u8"\ufe0fa") << "B(VS16) G" << 1 << "0,3" << "0,3";
    QTest::newRow("lone VS15") << utf8(u8"x\ufe0e") << "G B(VS15)" << 1 << "0,1" << "0,1";
    QTest::newRow("CGJ") << utf8(u8"a\u034fb") << "G B(CGJ) G" << 2 << "0,1,3" << "0,1,3";
    QTest::newRow("hangul choseong filler") << utf8(u8"a\u115fb") << "G B(HCF) G" << 2 << "0,1,4" << "0,1,4";
    QTest::newRow("noncharacters") << utf8(u8"a\ufdd0b\uffffc\U0001FFFE") << "G B(U+FDD0) G B(U+FFFF) G B(U+1FFFE)" << 3 << "0,1,4,5,8,9" << "0,1,4,5,8,9";
}

void LineShapingTest::scripts()
{
    // Only the line is fetched here; checkShaping is passed the laid-out line and none of the
    // expected columns.
    QFETCH(QByteArray, line);
    const LayoutMetrics metrics(QApplication::font());
    OneLine one(line, metrics);
    checkShaping(one);
}

void LineShapingTest::wordsKeepTheirClusters_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("at");     // a byte inside the word
    QTest::addColumn<int>("begin");  // the word's bytes
    QTest::addColumn<int>("end");
    // Six characters of three bytes each make the word 18 bytes long; byte 3 is its second letter.
    QTest::newRow("vowel signs and a virama") << utf8(u8"नमस्ते दुनिया") << 3 << 0 << 18;
    // Byte 7 is the first letter after the ZWNJ, so a word that begins at 0 has to reach back
    // across the joiner. Its end is 4 + 3 + 10 = 17.
    QTest::newRow("persian with ZWNJ") << utf8(u8"می\u200cخواهم رفت") << 7 << 0 << 17;
    // The accent's two bytes follow the four letters, so the word ends at 6, not at 4.
    QTest::newRow("latin with a combining accent") << utf8(u8"cafe\u0301 au lait") << 1 << 0 << 6;
}

// Double-click takes a word whole: the marks and joiners inside it are part of it.
void LineShapingTest::wordsKeepTheirClusters()
{
    QFETCH(QByteArray, line);
    QFETCH(int, at);
    QFETCH(int, begin);
    QFETCH(int, end);
    const testing::FakeLineSource source(std::vector<std::string>{line.toStdString()});
    const textview::TextSelection word = textview::wordAt(source, {LineNumber(0), ByteOffset(at)});
    QCOMPARE(word.start().byte.value, std::int64_t(begin));
    QCOMPARE(word.end().byte.value, std::int64_t(end));
}

void LineShapingTest::directionalControlsDoNotActOnScreen_data()
{
    // Both lines of a row must start with three one-byte characters and then a three-byte control,
    // because the test takes bytes 3 to 6 as the mark.
    QTest::addColumn<QByteArray>("reversing");
    QTest::addColumn<QByteArray>("plain");
    // Each pair differs only in the control, whose marks are as wide: were the first to
    // act, the text after it would be drawn mirrored.
    QTest::newRow("override") << utf8(u8"id \u202eabc.exe end") << utf8(u8"id \u202dabc.exe end");
    QTest::newRow("embedding") << utf8(u8"id \u202babc def") << utf8(u8"id \u202aabc def");
    QTest::newRow("isolate") << utf8(u8"id \u2067abc def") << utf8(u8"id \u2066abc def");
}

// Draws the two lines one under the other and requires the text after the mark to match pixel for
// pixel. The marks are left out of the comparison, since their labels differ, and are only checked
// for being drawn.
void LineShapingTest::directionalControlsDoNotActOnScreen()
{
    QFETCH(QByteArray, reversing);
    QFETCH(QByteArray, plain);
    testing::Shown shown(QByteArrayList{reversing, plain});
    const QImage image = shown.view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int height = shown.lineHeight();
    // The view's own font is used, so that positions measured here are those of the grabbed image.
    const LayoutMetrics metrics(shown.view.font());
    OneLine one(reversing, metrics);
    // Rounding down at the left and up at the right takes in pixels that the mark covers only in
    // part.
    const auto markFrom = static_cast<int>(std::floor(one.layout.xAt(ByteOffset(3))));
    const auto markTo = static_cast<int>(std::ceil(one.layout.xAt(ByteOffset(6))));
    const auto textTo = static_cast<int>(std::ceil(*one.layout.width()));
    // Sampled at the right edge of the first line, so the lines in the table must be short enough
    // to leave that pixel empty.
    const QRgb background = image.pixel(image.width() - 1, height / 2);
    int markInk = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = markFrom; x < markTo; ++x)
            markInk += image.pixel(x, y) != background;
        // Row y + height is the same row of the second line. Two columns past the text's end are
        // compared as well, for ink that reaches beyond its width.
        for (int x = markTo; x < textTo + 2; ++x)
            QVERIFY2(image.pixel(x, y) == image.pixel(x, y + height),
                     qPrintable(QStringLiteral("the text after the mark differs at %1,%2").arg(x).arg(y)));
    }
    // Two lines with nothing drawn for the control would also match, so the mark has to leave more
    // than 20 pixels that differ from the background.
    QVERIFY2(markInk > 20, "the mark is not drawn");
}

// Creates the application object that the fonts and the view need. The moc file is included below
// because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(LineShapingTest)
#include "tst_line_shaping.moc"
