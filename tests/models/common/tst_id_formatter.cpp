// The display form of peer IDs and the caret while an ID is typed.

#include "models/common/formatter/id_formatter.h"
#include "models/common/formatter/id_text_editing_controller.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using namespace lv;

class TestIdFormatter : public QObject
{
    Q_OBJECT

private slots:
    void formatId_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("three digits stay") << "123"
                                           << "123";
        QTest::newRow("four digits: remainder first") << "1234"
                                                      << "1 234";
        QTest::newRow("five digits") << "12345"
                                     << "12 345";
        QTest::newRow("six digits: full first group") << "123456"
                                                      << "123 456";
        QTest::newRow("seven digits") << "1234567"
                                      << "1 234 567";
        QTest::newRow("nine digits") << "123456789"
                                     << "123 456 789";
        QTest::newRow("ten digits") << "1234567890"
                                    << "1 234 567 890";
        QTest::newRow("spaces regrouped") << "12 34"
                                          << "1 234";
        QTest::newRow("badly grouped") << "1 2 3 4 5 6 7"
                                       << "1 234 567";
        QTest::newRow("relay marker with slash") << "123456789/r"
                                                 << "123 456 789/r";
        QTest::newRow("relay marker with backslash") << "1234567\\r"
                                                     << "1 234 567\\r";
        QTest::newRow("short number with marker") << "12/r"
                                                  << "12/r";
        QTest::newRow("letters unchanged, space kept") << "ab 12"
                                                       << "ab 12";
        QTest::newRow("grouped number with a letter") << "1 234 56a"
                                                      << "1 234 56a";
        QTest::newRow("host name unchanged") << "office.example"
                                             << "office.example";
        QTest::newRow("carriage return is no marker") << "1234\r"
                                                      << "1234\r";
        QTest::newRow("marker alone") << "/r"
                                      << "/r";
        QTest::newRow("signed number") << "-12345"
                                       << "-12 345";
        QTest::newRow("hexadecimal number") << "0x1f23"
                                            << "0x1 f23";
        QTest::newRow("largest 64-bit number") << "9223372036854775807"
                                               << "9 223 372 036 854 775 807";
        QTest::newRow("beyond 64 bits is no number") << "9223372036854775808"
                                                     << "9223372036854775808";
        QTest::newRow("smallest 64-bit number") << "-9223372036854775808"
                                                << "-9 223 372 036 854 775 808";
        QTest::newRow("sign alone") << "-"
                                    << "-";
        QTest::newRow("prefix alone") << "0x"
                                      << "0x";
    }

    void formatId()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(formatID(input), expected);
    }

    void trimId_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("grouped") << "123 456 789"
                                 << "123456789";
        QTest::newRow("only spaces removed") << " a\tb "
                                             << "a\tb";
    }

    void trimId()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(trimID(input), expected);
    }

    // Each row is one keystroke: the field's text before, the text after the toolkit applied the
    // keystroke with its caret, and what the formatter makes of it.
    void caret_data()
    {
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<int>("newCaret");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<int>("expectedCaret");
        QTest::newRow("typing the seventh digit") << "123 456"
                                                  << "123 4567" << 8 << "1 234 567" << 9;
        QTest::newRow("deleting the last digit") << "1 234 567"
                                                 << "1 234 56" << 8 << "123 456" << 7;
        QTest::newRow("inserting in the middle keeps distance from end")
            << "123 456"
            << "1293 456" << 3 << "1 293 456" << 4;
        QTest::newRow("letter in a grouped ID leaves it") << "1 234"
                                                          << "1 234a" << 6 << "1 234a" << 6;
        QTest::newRow("pasted ID with relay marker")
            << ""
            << "123456789/r" << 11 << "123 456 789/r" << 13;
        QTest::newRow("caret at start after spaces vanish")
            << "1 2 3 4 5 6 7"
            << "1 2 3 4 5 6 78" << 0 << "12 345 678" << 0;
        // Text put in at once loses the whitespace around it; a typed character stays as typed.
        QTest::newRow("pasted ID with a line end") << ""
                                                   << "123456789\n"
                                                   << 10 << "123 456 789" << 11;
        QTest::newRow("pasted into a field never written") << QString() << "123456789\n"
                                                           << 10 << "123 456 789" << 11;
        QTest::newRow("pasted grouped ID in spaces and CRLF") << ""
                                                              << "  123 456 789\r\n"
                                                              << 15 << "123 456 789" << 11;
        QTest::newRow("pasted over a selection in the middle")
            << "123 456 789"
            << "123  000\n 789" << 9 << "123 000 789" << 7;
        QTest::newRow("a lone pasted line end") << "123"
                                                << "123\n"
                                                << 4 << "123" << 3;
        QTest::newRow("a tab inside pasted text stays") << ""
                                                        << "123\t456" << 7 << "123\t456" << 7;
        QTest::newRow("a typed space stays") << "ab"
                                             << "ab " << 3 << "ab " << 3;
    }

    void caret()
    {
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(int, newCaret);
        QFETCH(QString, expectedText);
        QFETCH(int, expectedCaret);
        const TextEditingValue oldValue{oldText, int(oldText.size()), int(oldText.size())};
        const TextEditingValue newValue{newText, newCaret, newCaret, 2, 4};
        const TextEditingValue result = IDTextInputFormatter().formatEditUpdate(oldValue, newValue);
        QCOMPARE(result.text, expectedText);
        QCOMPARE(result.selectionBase, expectedCaret);
        QCOMPARE(result.selectionExtent, expectedCaret);
        QCOMPARE(result.composingBase, 2);
        QCOMPARE(result.composingExtent, 4);
    }

    void unchangedOrEmptyTextPassesThrough()
    {
        const IDTextInputFormatter formatter;
        const TextEditingValue selected{QStringLiteral("12 34"), 0, 5, -1, -1};
        // The same text with another selection is not regrouped: only the selection moved.
        QCOMPARE(formatter.formatEditUpdate(selected, selected), selected);
        const TextEditingValue cleared{QString(), 0, 0, 0, 0};
        QCOMPARE(formatter.formatEditUpdate(selected, cleared), cleared);
    }

    void controllerShowsGroupedAndReadsTrimmed()
    {
        IDTextEditingController controller;
        QSignalSpy spy(&controller, &TextEditingController::textChanged);
        controller.setId(QStringLiteral("123456789"));
        QCOMPARE(controller.text(), QStringLiteral("123 456 789"));
        QCOMPARE(controller.id(), QStringLiteral("123456789"));
        controller.setId(QStringLiteral("123 456789"));
        QCOMPARE(spy.count(), 1);
    }
};

LV_TEST_GUILESS_MAIN(TestIdFormatter)
#include "tst_id_formatter.moc"
