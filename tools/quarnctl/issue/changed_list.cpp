/*
 * Matches the cards a journal has started with the rows of an edited list by key, and puts the
 * differences into words. compareWithJournal sorts the journal's cards into keyless, gone, edited
 * and kept ones, then counts the list rows whose key no journal card has. describeChanges makes
 * one line of that result for messages.
 */
#include "issue/changed_list.h"

#include <unordered_set>

namespace quarnctl::issue {

namespace {

constexpr std::size_t kRowsTold = 10;

bool issuedBefore(CardState state) { return state == CardState::Done || state == CardState::Uncertain; }

}  // namespace

ListChanges compareWithJournal(const Prepared& p, const JournalContents& journal) {
    ListChanges changes;
    std::unordered_set<std::uint64_t> known;
    std::size_t differing = 0;
    auto tell = [&](const std::string& what) {
        // Counting goes on past the limit: with 13 differing cards, `rows` gets the first 10 and
        // then "and 3 more".
        if (++differing <= kRowsTold) changes.rows.push_back(what);
    };
    for (const auto& [card, record] : journal.last) {
        if (record.key.empty()) {
            if (record.state != CardState::Pending) ++changes.keyless;
            continue;
        }
        known.insert(hashBytes(record.key));
        const std::string name = "card " + std::to_string(card) + " (" + record.key + ") ";
        const std::optional<std::size_t> row = p.list.rowWithKey(record.key);
        if (!row) {
            tell(name + "is " + stateName(record.state) + " and its key is not in the list any more");
            continue;
        }
        // The recorded digest covers the fields, not the position, so a row that only moved is not
        // told as edited.
        const bool edited = digestHex(p.list.rows[*row - 1].digest) != record.row;
        if (edited)
            tell(name + "is " + stateName(record.state) + " and its row (now row " + std::to_string(*row) +
                 ") was edited" + (record.state == CardState::Done ? ": it is not printed again" : ""));
        // Kept whether edited or not, under the row number in the list now, which may differ from
        // the journal's card number.
        if (issuedBefore(record.state)) changes.kept.push_back({*row, record});
    }
    changes.rowsTold = changes.rows.size();
    if (differing > changes.rowsTold)
        changes.rows.push_back("and " + std::to_string(differing - changes.rowsTold) + " more");
    for (const ListRow& row : p.list.rows)
        if (!known.count(row.keyHash)) ++changes.unknown;
    return changes;
}

std::string describeChanges(const ListChanges& changes) {
    std::string text;
    for (const std::string& row : changes.rows) text += (text.empty() ? "" : "; ") + row;
    if (text.empty()) text = "no card the journal has was edited";
    return text + "; " + std::to_string(changes.unknown) +
           (changes.unknown == 1 ? " row has a key" : " rows have keys") + " the journal does not know";
}

}  // namespace quarnctl::issue
