// The checks before the first card, on lists and templates as offices
// write them: each case's messages, or the text the card would print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check_fixture.h"
#include "issue/letters.h"

namespace quarnctl::issue {
namespace {

struct ListCase {
    const char* name;
    std::string list;
    std::string settings;  // lines of the template's [list]
    char delimiter;        // as --delimiter gives it (0: none)
    std::vector<std::string> errors;
    std::string firstName = "";  // with no errors
};

const std::string kNinetyThree(93, 'y');

const std::vector<ListCase> kListCases = {
    {"semicolons, no delimiter given",
     "member;name\r\nC001;Anna\r\n",
     "",
     0,
     {"list.csv line 1: the list seems to use ';' between fields: give --delimiter ';' (or delimiter in the "
      "template's [list])"}},
    {"tabs, no delimiter given",
     "member\tname\nC001\tAnna\n",
     "",
     0,
     {"list.csv line 1: the list seems to use tabs between fields: give --delimiter tab (or delimiter in the "
      "template's [list])"}},
    {"semicolons by --delimiter", "member;name\r\nC001;\"Anna; Bo\"\r\n", "", ';', {}, "Anna; Bo"},
    {"tabs by the template", "member\tname\nC001\tAnna\n", "delimiter = \"tab\"", 0, {}, "Anna"},
    {"byte order mark, CRLF, a quoted comma",
     "\xEF\xBB\xBFmember,name\r\nC001,\"Smith, Anna\"\r\n",
     "",
     0,
     {},
     "Smith, Anna"},
    {"a letter the printer lacks",
     "member,name\r\nC001,M\xC3\xBCller\r\n",
     "",
     0,
     {"list.csv row 1 (line 2), column name: text 2: '\xC3\xBC' in column 'name' is not a character the printer "
      "has (or set [list] transliterate = true)"}},
    {"a control character",
     "member,name\r\nC001,\"An\x01na\"\r\n",
     "",
     0,
     {"list.csv row 1 (line 2), column name: text 2: '0x01' in column 'name' is not a character the printer has "
      "(or set [list] transliterate = true)"}},
    {"transliterated",
     "member,name\r\nC001,\xC5\x81ukasz M\xC3\xBC\xC3\x9Fig Jos\xC3\xA9\r\n",
     "transliterate = true",
     0,
     {},
     "Lukasz Mussig Jose"},
    {"transliterated, a letter outside the table",
     "member,name\r\nC001,\xE2\x82\xAC\r\n",
     "transliterate = true",
     0,
     {"list.csv row 1 (line 2), column name: text 2: '\xE2\x82\xAC' in column 'name' is not a character the printer "
      "has"}},
    {"a key twice",
     "member,name\r\nC001,A\r\nC003,B\r\nC002,C\r\nC003,D\r\n",
     "",
     0,
     {"list.csv line 5 (row 4): the key 'C003' is also on line 3 (row 2); each card needs a key of its own (set "
      "[list] unique = false if rows may share one)"}},
    {"a key twice, allowed", "member,name\r\nC003,B\r\nC003,D\r\n", "unique = false", 0, {}, "B"},
    {"an empty field",
     "member,name\r\nC001,\r\n",
     "",
     0,
     {"list.csv row 1 (line 2), column name: text 2: the column 'name' is empty (name it in [list] optional if it "
      "may be)"}},
    {"an empty optional field", "member,name\r\nC001,\r\n", "optional = [\"name\"]", 0, {}, ""},
    {"every fault of every row",
     "member,name\r\nC001,Anna,extra\r\nC002," + kNinetyThree + "\r\n\"C003\" ,Bo\r\n",
     "",
     0,
     {"list.csv line 2 (row 1): 3 fields where the header names 2 columns",
      "list.csv row 2 (line 3), column name: text 2: 93 bytes; the line takes 80",
      "list.csv line 4: not valid CSV: text after the quote that closes a field (a quote inside a quoted field is "
      "written twice)"}},
    {"a text off the card",
     "member,name\r\nC001," + std::string(39, 'n') + "\r\n",
     "",
     0,
     {"list.csv row 1 (line 2), column name: text 2: runs 8 dots off the card (39 characters of 8 dots from x 16 "
      "reach 328; the card is 320 dots long in the text's direction)"}},
    {"a text to the card's edge",
     "member,name\r\nC001," + std::string(38, 'n') + "\r\n",
     "",
     0,
     {},
     std::string(38, 'n')},
};

TEST(ListCheck, TheTableOfLists) {
    for (const ListCase& c : kListCases) {
        SCOPED_TRACE(c.name);
        const Checked checked = check(c.list, c.settings, c.delimiter);
        EXPECT_EQ(shortened(checked.errors), c.errors);
        if (c.errors.empty()) {
            EXPECT_EQ(checked.firstName, c.firstName);
        }
    }
}

struct TemplateCase {
    const char* name;
    std::string replace, with;  // in kTemplate
    std::string error;          // the first message, without the folder ("" for none)
};

const std::vector<TemplateCase> kTemplateCases = {
    {"three brackets", "[[text]]\nx = 16\ny = 24", "[[[text]]\nx = 16\ny = 24",
     "card.toml line 4: not valid TOML (a table's name starts with a letter, a digit, '_', '-' or a quote)"},
    {"a bracket and a space", "[[text]]\nx = 16\ny = 24", "[[ [text]]\nx = 16\ny = 24",
     "card.toml line 4: not valid TOML (a table's name starts with a letter, a digit, '_', '-' or a quote)"},
    {"a dot first", "@LIST@", "[.list]",
     "card.toml line 3: not valid TOML (a table's name starts with a letter, a digit, '_', '-' or a quote)"},
    {"brackets in a multi-line string are text", "@LIST@", "[card]\nside = \"\"\"\n[[[front\"\"\"",
     "card.toml line 4: 'side' in [card] is front, rear or none"},
    {"a delimiter of its own", "@LIST@", "delimiter = \"|\"",
     "card.toml line 3: 'delimiter' in [list] is \",\", \";\" or \"tab\""},
    {"unique as a word", "@LIST@", "unique = \"yes\"", "card.toml line 3: 'unique' in [list] is true or false"},
    {"optional as a word", "@LIST@", "optional = \"name\"",
     "card.toml line 3: 'optional' in [list] is a list of column names"},
    {"an unknown list key", "@LIST@", "sep = \";\"",
     "card.toml line 3: unknown key 'sep' in [list] (it takes key, unique, delimiter, transliterate, optional)"},
};

TEST(TemplateCheck, TheTableOfTemplates) {
    for (const TemplateCase& c : kTemplateCases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        std::string text = kTemplate;
        text.replace(text.find(c.replace), c.replace.size(), c.with);
        CardTemplate card;
        std::vector<std::string> errors;
        readCardTemplate(folder.write("card.toml", text), card, errors);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(shortened(errors)[0], c.error);
    }
}

TEST(TemplateCheck, ListSettingsAreRead) {
    Folder folder;
    std::string text = kTemplate;
    text.replace(text.find("@LIST@"), 6,
                 "unique = false\ndelimiter = \";\"\ntransliterate = true\noptional = [\"middle\", \"title\"]");
    CardTemplate card;
    std::vector<std::string> errors;
    ASSERT_TRUE(readCardTemplate(folder.write("card.toml", text), card, errors)) << errors[0];
    EXPECT_FALSE(card.unique);
    EXPECT_EQ(card.delimiter, ';');
    EXPECT_TRUE(card.transliterate);
    EXPECT_EQ(card.optional, (std::vector<std::string>{"middle", "title"}));
}

// A row is read again when its card is made: a list edited after the check
// is refused at the first card whose row changed, never printed as it is now.
TEST(ListCheck, ARowEditedAfterTheCheckIsRefused) {
    Folder folder;
    std::string card = kTemplate;
    card.replace(card.find("@LIST@"), 6, "");
    const std::string list = folder.write("list.csv", "member,name\r\nC001,Anna\r\nC002,Bo\r\n");
    Prepared p;
    std::vector<std::string> errors;
    ASSERT_TRUE(prepareIssue(list, folder.write("card.toml", card), 0, p, errors));
    folder.write("list.csv", "member,name\r\nC001,Anna\r\nC002,Cy\r\n");
    CardCalls calls;
    std::string error;
    EXPECT_TRUE(p.calls(1, calls, error)) << error;
    EXPECT_FALSE(p.calls(2, calls, error));
    EXPECT_EQ(shortened({error})[0],
              "list.csv line 3 (row 2) changed while the cards were issued: run the same command again to check it "
              "anew");
}

// Every letter of the table in docs/issue.md, as the table prints it.
TEST(Letters, TheTransliterationTable) {
    EXPECT_EQ(transliterated("ÀÁÂÃÄÅĀĂĄàáâãäåāăą ÆæŒœÞþß ÇĆČçćč ÐĎĐðďđ ÈÉÊËĒĖĘĚèéêëēėęě ĞĢğģ ÌÍÎÏĪĮİìíîïīįı"),
              "AAAAAAAAAaaaaaaaaa AEaeOEoeTHthss CCCccc DDDddd EEEEEEEEeeeeeeee GGgg IIIIIIIiiiiiii");
    EXPECT_EQ(transliterated("Ķķ ĹĻĽŁĺļľł ÑŃŅŇñńņň ÒÓÔÕÖØŌŐòóôõöøōő ŔŘŕř ŚŞŠȘśşšș ŢŤȚţťț ÙÚÛÜŪŮŰŲùúûüūůűų ÝŸýÿ ŹŻŽźżž"),
              "Kk LLLLllll NNNNnnnn OOOOOOOOoooooooo RRrr SSSSssss TTTttt UUUUUUUUuuuuuuuu YYyy ZZZzzz");
    EXPECT_EQ(transliterated("€ and \x01 stay"), "€ and \x01 stay");
}

}  // namespace
}  // namespace quarnctl::issue
