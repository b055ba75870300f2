// Each script's text in the font made for it, and legible at the size logs are read at.

#include "shaping_checks.h"

#include <QApplication>
#include <QRawFont>
#include <QTest>

using namespace lorvane;
using namespace lorvane::testing;

class ScriptFontsTest : public QObject {
    Q_OBJECT

private slots:
    void scriptsInTheirFonts_data();
    void scriptsInTheirFonts();
    void lettersOfEachScriptAreAsTallAsTheViewsSmallLetters_data();
    void lettersOfEachScriptAreAsTallAsTheViewsSmallLetters();
};

void ScriptFontsTest::scriptsInTheirFonts_data()
{
    addShapingColumns();
    QTest::addColumn<QString>("fonts");  // the families the shaped runs draw in; <view> the view's
    const QString emoji = QStringLiteral("Noto Color Emoji");
    // Conjuncts with ra, whose virama a font without them shows; text in scripts the
    // view's font lacks is set in the Noto font made for it, a run in one font.
    QTest::newRow("hindi, conjuncts with ra") << utf8(u8"श्री प्रकाश मित्र") << "S" << 11
                                              << "0,12,13,22,28,31,32,38" << "0,12,13,22,28,31,32,38"
                                              << "Noto Sans Devanagari";
    QTest::newRow("marathi, shtra") << utf8(u8"महाराष्ट्र") << "S" << 6 << "0,3,9,15" << "0,3,9,15"
                                    << "Noto Sans Devanagari";
    QTest::newRow("malayalam, dra") << utf8(u8"ദ്രാവിഡ") << "S" << 6 << "0,12,18" << "0,12,18" << "Noto Sans Malayalam";
    // Heh goal and yeh barree joined, in a font that has both: not one from a second font.
    QTest::newRow("urdu, heh goal and yeh barree") << utf8(u8"ہے کہ") << "S" << 5 << "0,2,4,5,7" << "7,5,4,2,0"
                                                   << "Noto Sans Arabic";
    QTest::newRow("bengali") << utf8(u8"বাংলা") << "S" << 5 << "0,9" << "0,9" << "Noto Sans Bengali";
    QTest::newRow("sinhala") << utf8(u8"සිංහල") << "S" << 4 << "0,9,12" << "0,9,12" << "Noto Sans Sinhala";
    QTest::newRow("tibetan") << utf8(u8"བོད་ཡིག") << "S" << 7 << "0,6,9,12,18" << "0,6,9,12,18"
                             << "Noto Serif Tibetan";
    // Emoji sequences whole, in the emoji font: keycaps on ASCII, joined sequences with
    // presentation selectors, the flags of England, Scotland and Wales.
    QTest::newRow("keycaps") << utf8(u8"1\ufe0f\u20e3#\ufe0f\u20e3*\ufe0f\u20e3") << "S" << 3 << "0,7,14" << "0,7,14"
                             << emoji;
    QTest::newRow("kiss") << utf8(u8"👩\u200d❤\ufe0f\u200d💋\u200d👨") << "S" << 1 << "0" << "0" << emoji;
    QTest::newRow("rainbow flag") << utf8(u8"🏳\ufe0f\u200d🌈") << "S" << 1 << "0" << "0" << emoji;
    QTest::newRow("heart on fire") << utf8(u8"❤\ufe0f\u200d🔥") << "S" << 1 << "0" << "0" << emoji;
    QTest::newRow("england") << utf8(u8"🏴\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F") << "S" << 1 << "0"
                             << "0" << emoji;
    QTest::newRow("scotland") << utf8(u8"🏴\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F") << "S" << 1
                              << "0" << "0" << emoji;
    QTest::newRow("wales, between words") << utf8(u8"a 🏴\U000E0067\U000E0062\U000E0077\U000E006C\U000E0073\U000E007F b")
                                          << "S" << 5 << "0,1,2,30,31" << "0,1,2,30,31" << emoji + "+<view>";
    // A skin tone on the emoji before it is one picture, in the emoji font.
    QTest::newRow("thumbs up, medium skin tone") << utf8(u8"\U0001F44D\U0001F3FD") << "S" << 1 << "0" << "0" << emoji;
    QTest::newRow("waving hand, dark skin tone") << utf8(u8"\U0001F44B\U0001F3FF") << "S" << 1 << "0" << "0" << emoji;
    QTest::newRow("technologist, medium skin tone")
        << utf8(u8"\U0001F9D1\U0001F3FD\u200D\U0001F4BB") << "S" << 1 << "0" << "0" << emoji;
    QTest::newRow("skin tone between words") << utf8(u8"ok \U0001F44D\U0001F3FD go") << "S" << 7 << "0,1,2,3,11,12,13"
                                             << "0,1,2,3,11,12,13" << emoji + "+<view>";
    // Any other tags are boxes, each a character of its own as the black flag before them is.
    QTest::newRow("tags of no such flag") << utf8(u8"🏴\U000E0075\U000E0073\U000E0074\U000E0078\U000E007F")
                                          << "G B(T:u) B(T:s) B(T:t) B(T:x) B(CTAG)" << 1 << "0,4,8,12,16,20"
                                          << "0,4,8,12,16,20" << "";
    QTest::newRow("a flag's tags cut short") << utf8(u8"🏴\U000E0067\U000E0062\U000E0065\U000E006E\U000E007F")
                                             << "G B(T:g) B(T:b) B(T:e) B(T:n) B(CTAG)" << 1 << "0,4,8,12,16,20"
                                             << "0,4,8,12,16,20" << "";
}

void ScriptFontsTest::scriptsInTheirFonts()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, fonts);
    const LayoutMetrics metrics(QApplication::font());
    if (fonts.contains(QLatin1String("Emoji")) && metrics.emojiFamily().isEmpty())
        QSKIP("no emoji font");
    OneLine one(line, metrics);
    checkShaping(one);
    if (QTest::currentTestFailed())
        return;
    QStringList expected = fonts.replace(QLatin1String("<view>"), QRawFont::fromFont(metrics.font()).familyName())
                               .split('+', Qt::SkipEmptyParts);
    expected.sort();
    QCOMPARE(familiesDrawn(one.runs()), expected.join('+'));
}

void ScriptFontsTest::lettersOfEachScriptAreAsTallAsTheViewsSmallLetters_data()
{
    QTest::addColumn<QByteArray>("letter");  // one that sits on the baseline, as x does
    QTest::newRow("devanagari") << utf8(u8"क");
    QTest::newRow("bengali") << utf8(u8"ক");
    QTest::newRow("sinhala") << utf8(u8"ක");
    QTest::newRow("tibetan") << utf8(u8"ཀ");
    QTest::newRow("malayalam") << utf8(u8"ക");
    QTest::newRow("arabic heh") << utf8(u8"ه");
}

// At 8 pt, the size logs are read at, a letter of another script is drawn no shorter than
// the view's x: its font is made larger where its letters are small for its size.
void ScriptFontsTest::lettersOfEachScriptAreAsTallAsTheViewsSmallLetters()
{
    QFETCH(QByteArray, letter);
    QFont font = QApplication::font();
    font.setPointSize(8);
    const LayoutMetrics metrics(font);
    OneLine one(letter, metrics);
    const auto runs = one.runs();
    QCOMPARE(runs.size(), std::size_t(1));
    QCOMPARE(runs.front()->kind, RunKind::Shaped);
    const QList<QGlyphRun>& glyphs = runs.front()->shaped->glyphs;
    QCOMPARE(glyphs.size(), 1);
    QCOMPARE(glyphs.front().glyphIndexes().size(), 1);
    // Measured at 16 times the size, where hinting no longer rounds to whole pixels.
    const auto magnified = [](QRawFont raw) {
        raw.setPixelSize(raw.pixelSize() * 16);
        return raw;
    };
    const QRawFont drawn = magnified(glyphs.front().rawFont());
    const qreal height = drawn.boundingRect(glyphs.front().glyphIndexes().front()).height() / 16;
    const qreal xHeight = magnified(QRawFont::fromFont(font)).xHeight() / 16;
    QVERIFY2(height >= xHeight * 0.99, qPrintable(QStringLiteral("%1 px against the view's x-height %2 px")
                                                      .arg(height).arg(xHeight)));
}

QTEST_MAIN(ScriptFontsTest)
#include "tst_script_fonts.moc"
