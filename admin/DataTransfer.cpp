/*
 * Moves data between CSV text and the budget tables in both directions. An import drives one
 * Importer through fixed steps: match the header to the kind's columns, convert the lines, check
 * keys, totals and codes, then write. Those steps share the parsed lines and a list of faults, and
 * a file with faults in these checks is refused before the write starts. The write compares the
 * file with the stored rows and does its inserts, updates, totals and audit record in one
 * transaction. The exports stream query results as CSV; the budget export closes each item with a
 * totals line, which the import recognises and compares with the item's rows.
 */
#include "admin/DataTransfer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "admin/Csv.h"
#include "admin/ImportColumns.h"
#include "server/Audit.h"
#include "server/ProductRowsSql.h"
#include "server/Schema.h"
#include "server/Transaction.h"

namespace admin {

using platform::data::Variant;
using server::Database;
using server::SqlParams;
using namespace importing;

namespace {

// Faults past this count are dropped, but the import is still refused, because refuseFaults() only
// asks whether the list is empty.
constexpr std::size_t kMaxMessages = 50;
// One converted record. `values` is indexed by the kind's column order, not by the order of the
// fields in the file.
struct Line {
  std::size_t number;
  std::vector<Variant> values;  // one per kind column
  bool totals = false;          // a "rows" line with the item's totals
};

// One import of a file's text: the kind read, the file's lines and the
// faults found so far, taken through its steps in order.
class Importer {
 public:
  // Keeps references to all four arguments, so they must outlive the Importer; importText() holds
  // them for the whole run.
  Importer(Database& db, const Kind& kind, const std::string& name, const Progress& progress)
      : db_(db),
        kind_(kind),
        name_(name),
        progress_(progress),
        ncols_(kind.columns.size()),
        rows_(kind.name == "rows") {
    // Key columns identify a stored row, the others are compared and updated; both lists hold
    // indexes into the kind's columns.
    for (std::size_t i = 0; i < ncols_; ++i) (kind_.columns[i].key ? keyCols_ : valueCols_).push_back(i);
  }

  // The header: every column known, none twice, the required ones present.
  void readHeader(const std::string& text);
  // Types and sizes of every line.
  void readLines(Numbers numbers);
  // Duplicate keys; the totals lines of "rows" against the sums of the lines.
  void checkKeys();
  // Codes that must exist.
  void checkReferences();
  // A row's product must be one its expense type offers: the screen lists
  // an item's products from there, and a row of another would show as an
  // extra line of the grid.
  void checkOffered();
  // Throws the faults found, if any.
  void refuseFaults() const {
    if (!faults_.empty()) throw ImportError(faults_);
  }
  // Call it once, after refuseFaults(): it appends to data_, and lines whose fields failed to
  // convert are no longer in lines_.
  ImportReport write(const std::string& who);
  // Totals lines are counted when read but not when written, so a file that has them never reaches
  // the full count through tick(); this reports the end.
  void finish() const {
    if (progress_) progress_(2 * total_, 2 * total_);
  }

 private:
  // The stored rows that the file's keys may match, by key.
  using Stored = std::unordered_map<std::string, std::vector<Variant>>;

  std::size_t colIndex(const std::string& n) const {
    for (std::size_t i = 0; i < ncols_; ++i)
      if (kind_.columns[i].name == n) return i;
    // A name asked for here comes from the code or the kind's definition, never from the file, so
    // a miss is a programming error and not an ImportError.
    throw std::logic_error("no column " + n);
  }
  std::vector<std::string> columnNames() const {
    std::vector<std::string> names;
    for (const auto& c : kind_.columns) names.push_back(c.name);
    return names;
  }
  std::vector<std::size_t> colIndexes(const std::vector<std::string>& names) const {
    std::vector<std::size_t> cols;
    for (const auto& n : names) cols.push_back(colIndex(n));
    return cols;
  }
  // The values of `cols` as one map key (joinKey's form, built in place).
  std::string keyOf(const std::vector<Variant>& v, const std::vector<std::size_t>& cols) const {
    std::string k;
    k.reserve(48);
    for (auto i : cols) {
      appendCanonical(k, kind_.columns[i], v[i]);
      // The mark after each value keeps neighbours apart: "1","23" and "12","3" would otherwise
      // give the same key.
      k += '\x1f';
    }
    return k;
  }
  void fault(std::size_t line, const std::string& column, const std::string& why) {
    if (faults_.size() < kMaxMessages)
      faults_.push_back(name_ + ":" + std::to_string(line) + ": " +
                        (column.empty() ? "" : "column " + column + ": ") + why);
  }
  void tick() {
    // The scale is two steps for each record, one read and one written. With 2,500 records,
    // progress is reported at 1000, 2000, 3000, 4000 and 5000 of 5000.
    if (progress_ && (++done_ % 1000 == 0 || done_ == 2 * total_)) progress_(done_, 2 * total_);
  }
  std::vector<std::size_t> itemCols() const {
    return colIndexes({"NRANOORCAOP", "CDVERSORCAOP", "CDFILIAL", "CDDESPPREV"});
  }

  void checkHeaderSeparator(const csv::Table& table) const;
  void readLine(const csv::Record& r, Numbers numbers);
  void checkTotals(std::unordered_map<std::string, std::array<double, 12>>& sums);
  Stored readStored() const;
  void checkUnique(const Stored& stored) const;
  std::unordered_map<std::string, std::int64_t> highestNumbers(const Stored& stored,
                                                               const std::vector<std::size_t>& groupCols) const;
  // The new rows: the file's lines as read, or copies given their numbers.
  struct Inserts {
    // Points either into the importer's lines_ or into `numbered` below. Moving an Inserts keeps
    // these pointers good; a copy would still point into the original's deque.
    std::vector<const std::vector<Variant>*> rows;
    // A deque, because adding at its end leaves the elements already there in place; a vector
    // could reallocate and break the pointers in `rows`.
    std::deque<std::vector<Variant>> numbered;
  };
  Inserts updateStored(const Stored& stored, ImportReport& report);
  void insertNew(const Inserts& inserts);
  void storeTotals(const std::set<std::pair<std::string, std::int64_t>>& versions) const;

  Database& db_;
  const Kind& kind_;
  const std::string& name_;
  const Progress& progress_;
  const std::size_t ncols_;
  const bool rows_;
  std::vector<std::size_t> keyCols_, valueCols_;
  std::vector<std::string> faults_;
  std::vector<int> where_;  // file field of each kind column
  csv::Table table_;
  std::vector<Line> lines_;
  std::vector<const Line*> data_;  // the lines that are rows, not totals
  std::size_t total_ = 0, done_ = 0;
};

// Gives one clear message in place of a list of missing columns. A single header that does name a
// column of the kind passes, and readHeader() then reports which others are missing.
void Importer::checkHeaderSeparator(const csv::Table& table) const {
  // A file separated by tabs (or anything but ';' and ',') reads as one column.
  const auto namesColumn = [&](std::string h) {
    h = trim(h);
    std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return std::toupper(c); });
    return std::any_of(kind_.columns.begin(), kind_.columns.end(), [&](const Column& c) { return c.name == h; });
  };
  if (table.header.size() == 1 && ncols_ > 1 && !namesColumn(table.header[0]))
    throw ImportError({name_ + ":1: the header has one column: is the separator ';'?" +
                       std::string(table.header[0].find('\t') != std::string::npos
                                       ? " (it holds tabs: save the file with ';' between the fields)"
                                       : "")});
}

void Importer::readHeader(const std::string& text) {
  try {
    table_ = csv::parse(text);
  } catch (const csv::FileError& e) {
    throw ImportError({name_ + ":" + std::to_string(e.line) + ": " + e.what()});
  }
  checkHeaderSeparator(table_);
  // -1 marks a column the file does not have. Fields may come in any order and letter case, since
  // each header is trimmed and put in capitals before it is looked up.
  where_.assign(ncols_, -1);
  for (std::size_t f = 0; f < table_.header.size(); ++f) {
    std::string h = trim(table_.header[f]);
    std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return std::toupper(c); });
    bool known = false;
    for (std::size_t i = 0; i < ncols_; ++i)
      if (kind_.columns[i].name == h) {
        known = true;
        if (where_[i] >= 0) fault(1, h, "given twice");
        where_[i] = static_cast<int>(f);
      }
    if (!known) fault(1, h, "unknown column for " + kind_.name);
  }
  for (std::size_t i = 0; i < ncols_; ++i)
    if (where_[i] < 0 && !kind_.columns[i].optional) fault(1, kind_.columns[i].name, "missing from the header");
  // Stops here, before any line is read: the later steps index the fields through where_ and need
  // a header that is sound.
  refuseFaults();
  total_ = table_.records.size();
}

void Importer::readLine(const csv::Record& r, Numbers numbers) {
  const std::size_t productAt = rows_ ? colIndex("CDPRODUTO") : 0;
  Line line{r.line, std::vector<Variant>(ncols_), false};
  // An empty product is what makes a line of "rows" an item's totals line.
  line.totals = rows_ && trim(r.fields[where_[productAt]]).empty();
  bool ok = true;
  for (std::size_t i = 0; i < ncols_; ++i) {
    // A column left out of the file keeps a default Variant: updateStored() skips it on a stored
    // row, while a new row is inserted with that default.
    if (where_[i] < 0) continue;
    const Column& c = kind_.columns[i];
    const std::string& raw = r.fields[where_[i]];
    // The product and its number have no meaning for a whole item. They are not converted, so an
    // empty value is no fault here even if the column would otherwise need one.
    if (line.totals && (i == productAt || c.name == "NRPRODITEMORCAOP")) {
      if (!trim(raw).empty()) fault(r.line, c.name, "must be empty on an item's totals line");
      continue;
    }
    Cell cell = convert(c, raw, numbers);
    if (!cell.fault.empty()) {
      fault(r.line, c.name, cell.fault);
      ok = false;
    }
    line.values[i] = std::move(cell.value);
  }
  // Lines with a field that failed to convert are left out, so the later checks work on converted
  // values only. The fault recorded above still refuses the import.
  if (ok) lines_.push_back(std::move(line));
}

void Importer::readLines(Numbers numbers) {
  lines_.reserve(total_);
  for (const auto& r : table_.records) {
    readLine(r, numbers);
    tick();
  }
}

void Importer::checkKeys() {
  // Each key with the line that first held it; a third line with the same key is also reported
  // against the first.
  std::unordered_map<std::string, std::size_t> seen;
  seen.reserve(lines_.size());
  const std::vector<std::size_t> items = rows_ ? itemCols() : std::vector<std::size_t>{};
  std::unordered_map<std::string, std::array<double, 12>> sums;
  std::array<std::size_t, 12> monthAt{};
  if (rows_)
    for (int m = 0; m < 12; ++m) monthAt[m] = colIndex(std::string("VRORCAMENTO") + server::schema::kMonths[m]);
  // The lines of an item mostly follow one another: its sums are looked up
  // again only when the item changes.
  std::string lastItem;
  // Points into `sums`. An unordered_map does not move its elements when it grows, so the pointer
  // stays good while other items are added.
  std::array<double, 12>* itemSums = nullptr;
  for (const auto& l : lines_) {
    const auto& cols = l.totals ? items : keyCols_;
    std::string k = keyOf(l.values, cols);
    // Row keys end with the separator mark, so the added letter keeps an item's totals line from
    // ever clashing with a row.
    if (l.totals) k += 'T';
    auto [it, fresh] = seen.emplace(std::move(k), l.number);
    if (!fresh) {
      std::string shown;
      for (auto i : cols)
        if (where_[i] >= 0)
          shown +=
              (shown.empty() ? "" : ", ") + kind_.columns[i].name + " " + canonical(kind_.columns[i], l.values[i]);
      fault(l.number, "",
            "the same key as line " + std::to_string(it->second) + ": " + shown +
                (l.totals ? " (a second totals line)" : ""));
    }
    if (rows_ && !l.totals) {
      std::string item = keyOf(l.values, items);
      // The null test covers the first row. Lines of an item that are scattered still add to the
      // same entry, at the cost of one more lookup.
      if (!itemSums || item != lastItem) {
        itemSums = &sums[item];
        lastItem = std::move(item);
      }
      for (int m = 0; m < 12; ++m) (*itemSums)[m] += l.values[monthAt[m]].toFloat();
    }
  }
  // Only now are the sums complete: a totals line may stand before, between or after the rows of
  // its item.
  if (rows_) checkTotals(sums);
}

void Importer::checkTotals(std::unordered_map<std::string, std::array<double, 12>>& sums) {
  const std::vector<std::size_t> items = itemCols();
  for (const auto& l : lines_) {
    if (!l.totals) continue;
    // An item with no rows in the file gets twelve zeros here, so its totals line passes only with
    // totals of zero.
    const auto s = sums[keyOf(l.values, items)];
    for (int m = 0; m < 12; ++m) {
      const std::string col = std::string("VRORCAMENTO") + server::schema::kMonths[m];
      const double t = l.values[colIndex(col)].toFloat();
      // Half a cent of tolerance, for values summed in binary: a total of 10.00 against 10.004
      // passes, 10.01 against 10.00 does not.
      if (std::fabs(t - s[m]) > 0.005)
        fault(l.number, col,
              "the item's total " + formatNumber(t, Numbers::Plain) + " is not the sum " +
                  formatNumber(s[m], Numbers::Plain) + " of its lines");
    }
  }
}

void Importer::checkReferences() {
  for (const auto& ref : kind_.references) {
    std::unordered_set<std::string> have;
    // Loads the whole list of existing codes once per reference, so that each line costs a set
    // lookup and not a query.
    for (const auto& r : db_.query("SELECT " + listOf(ref.tableColumns) + " FROM " + ref.table).rows) {
      std::vector<std::string> parts;
      for (const auto& v : r)
        parts.push_back(v.type() == Variant::Type::Integer ? std::to_string(v.toInt()) : v.toString());
      have.insert(joinKey(parts));
    }
    const std::vector<std::size_t> cols = colIndexes(ref.columns);
    std::string lastFound;  // the key the line before named, when it exists
    for (const auto& l : lines_) {
      // A totals line names no product, so there is none to look up.
      if (l.totals && ref.table == "PRODUTO") continue;
      std::string k = keyOf(l.values, cols);
      // Neighbouring lines often repeat a code. Only a key that was found is remembered, so every
      // line with a missing code gets its own fault.
      if (k == lastFound) continue;
      if (have.count(k)) {
        lastFound = std::move(k);
      } else {
        std::string shown;
        for (auto i : cols) shown += (shown.empty() ? "" : "/") + canonical(kind_.columns[i], l.values[i]);
        fault(l.number, ref.columns.back(), ref.what + " " + shown + " does not exist");
      }
    }
  }
}

void Importer::checkOffered() {
  // Applies to the two kinds whose rows pair an expense type with a product. It waits for a file
  // without faults, since a product that does not exist would be reported a second time here.
  if ((!rows_ && kind_.name != "actuals") || !faults_.empty()) return;
  std::unordered_set<std::string> offered;
  for (const auto& r : db_.query("SELECT CDDESPPREV, CDPRODUTO FROM PRODDESPPREV").rows)
    offered.insert(joinKey({r[0].toString(), r[1].toString()}));
  const std::vector<std::size_t> cols = colIndexes({"CDDESPPREV", "CDPRODUTO"});
  for (const auto& l : lines_) {
    if (l.totals) continue;
    if (!offered.count(keyOf(l.values, cols))) {
      const std::string expense = l.values[cols[0]].toString(), product = l.values[cols[1]].toString();
      fault(l.number, "CDPRODUTO",
            "product " + product + " is not offered under expense type " + expense +
                " (import it in product-expenses first)");
    }
  }
}

Importer::Stored Importer::readStored() const {
  Stored stored;
  // Columns are selected in the kind's order, so a stored row and a file line can be indexed by
  // the same column numbers.
  const std::string select = "SELECT " + listOf(columnNames()) + " FROM " + kind_.table;
  auto read = [&](const std::string& where, const SqlParams& params) {
    // The key is built before the row moves: std::move is only a cast here, and emplace() takes
    // the contents after its arguments have been evaluated.
    for (auto& r : db_.query(select + where, params).rows) stored.emplace(keyOf(r, keyCols_), std::move(r));
  };
  // Without a scope the whole table is read.
  if (kind_.scope.empty()) {
    read("", {});
    return stored;
  }
  std::set<std::string> scopes;
  const std::vector<std::size_t> cols = colIndexes(kind_.scope);
  for (const auto* l : data_) {
    // One query for each distinct combination of scope values: a file of 5,000 lines covering
    // three of them runs three queries.
    if (!scopes.insert(keyOf(l->values, cols)).second) continue;
    SqlParams p;
    // The parameters follow the order of kind_.scope, as the columns in the condition do.
    for (auto i : cols) p.push_back(l->values[i]);
    read(" WHERE " + conditions(kind_.scope), p);
  }
  return stored;
}

// Another unique key: no stored row of another key may hold it.
void Importer::checkUnique(const Stored& stored) const {
  if (kind_.unique.empty()) return;
  std::vector<std::string> localFaults;
  const std::vector<std::size_t> cols = colIndexes(kind_.unique);
  std::unordered_map<std::string, std::string> owner;
  // Stored values count as they stand before the import, so a file that swaps the values of two
  // rows is refused.
  for (const auto& [k, v] : stored) owner[keyOf(v, cols)] = k;
  for (const auto* l : data_) {
    // A null claims nothing, as under an SQL unique constraint, so any number of rows may have
    // one.
    if (l->values[cols.back()].isNull()) continue;
    const std::string k = keyOf(l->values, keyCols_);
    // A new value is recorded for its line, which also catches two lines of the file claiming the
    // same one. Finding the value under the line's own key means that the row simply keeps it.
    auto [it, fresh] = owner.emplace(keyOf(l->values, cols), k);
    if (!fresh && it->second != k)
      localFaults.push_back(name_ + ":" + std::to_string(l->number) + ": column " + kind_.unique.back() +
                            ": already used by another row");
  }
  // Thrown from inside write()'s transaction, but before its first update or insert.
  if (!localFaults.empty()) throw ImportError(localFaults);
}

// The highest number of each group, stored or in the file, that new rows
// the file does not number count on from.
std::unordered_map<std::string, std::int64_t> Importer::highestNumbers(
    const Stored& stored, const std::vector<std::size_t>& groupCols) const {
  // A group without any number counts as 0, so its first new row gets 1. With 2 and 4 stored and 7
  // given in the file, the next new row gets 8.
  std::unordered_map<std::string, std::int64_t> highest;
  const std::size_t numberedAt = colIndex(kind_.numbered);
  for (const auto& [k, v] : stored) {
    auto& h = highest[keyOf(v, groupCols)];
    if (!v[numberedAt].isNull()) h = std::max(h, v[numberedAt].toInt());
  }
  for (const auto* l : data_)
    if (!l->values[numberedAt].isNull()) {
      auto& h = highest[keyOf(l->values, groupCols)];
      h = std::max(h, l->values[numberedAt].toInt());
    }
  return highest;
}

// Updates the stored rows the file changes; returns the new rows, numbered.
Importer::Inserts Importer::updateStored(const Stored& stored, ImportReport& report) {
  // The highest numbers, worked out when a new row needs one.
  std::optional<std::unordered_map<std::string, std::int64_t>> highest;
  // One past the last column, meaning that this kind has no column to number.
  std::size_t numberedAt = ncols_;
  std::vector<std::size_t> groupCols;
  if (!kind_.numbered.empty()) {
    numberedAt = colIndex(kind_.numbered);
    groupCols = colIndexes(kind_.group);
  }
  std::vector<std::string> keyNames;
  for (auto i : keyCols_) keyNames.push_back(kind_.columns[i].name);
  Inserts inserts;
  inserts.rows.reserve(stored.empty() ? data_.size() : 0);
  for (const auto* l : data_) {
    const std::vector<Variant>& v = l->values;
    // With nothing stored, every line is new and the keys need not be built.
    auto it = stored.empty() ? stored.end() : stored.find(keyOf(v, keyCols_));
    if (it == stored.end()) {
      if (numberedAt < ncols_ && v[numberedAt].isNull()) {
        // This takes a pass over all stored rows and all file rows, so it is done at most once,
        // and not at all when no new row lacks a number.
        if (!highest) highest = highestNumbers(stored, groupCols);
        auto& numbered = inserts.numbered.emplace_back(v);
        // Raising the number in the map hands the next new row of the group the following one:
        // after a highest of 7 they get 8, then 9. The line itself is left as read; only the copy
        // is numbered.
        numbered[numberedAt] = Variant(++(*highest)[keyOf(v, groupCols)]);
        inserts.rows.push_back(&numbered);
      } else {
        inserts.rows.push_back(&v);
      }
      ++report.inserted;
      tick();
      continue;
    }
    std::vector<std::size_t> changed;
    for (auto i : valueCols_) {
      if (where_[i] < 0) continue;  // left out: kept as stored
      // Both sides go through the same text form, so that a row is updated for a different value
      // and not for a different way of holding it.
      if (canonical(kind_.columns[i], v[i]) != canonical(kind_.columns[i], it->second[i])) changed.push_back(i);
    }
    if (changed.empty()) {
      ++report.unchanged;
    } else {
      std::vector<std::string> sets;
      SqlParams p;
      for (auto i : changed) {
        sets.push_back(kind_.columns[i].name);
        p.push_back(v[i]);
      }
      // The key values come last because the WHERE follows the SET: the parameters are bound by
      // position.
      for (auto i : keyCols_) p.push_back(v[i]);
      db_.execute("UPDATE " + kind_.table + " SET " + listOf(sets, " = ?") + " WHERE " + conditions(keyNames), p);
      ++report.updated;
    }
    tick();
  }
  return inserts;
}

// New rows, many to a statement.
void Importer::insertNew(const Inserts& inserts) {
  const std::vector<std::string> allNames = columnNames();
  // Limits the bound parameters of one statement, well under PostgreSQL's maximum of 65535. With
  // 18 columns this gives 888 rows, or 15,984 parameters.
  const std::size_t perStatement = std::max<std::size_t>(1, 16000 / ncols_);
  std::string rowMarks = placeholders(ncols_);
  auto insertSql = [&](std::size_t n) {
    std::string s = "INSERT INTO " + kind_.table + " (" + listOf(allNames) + ") VALUES ";
    for (std::size_t i = 0; i < n; ++i) s += (i ? ", " : "") + rowMarks;
    return s;
  };
  const std::string full = insertSql(perStatement);
  // A few statements sent at once: PostgreSQL works on one while the next
  // ones are written (SQLite runs them in turn).
  constexpr std::size_t kStatementsPerBatch = 8;
  const auto& rows = inserts.rows;
  // The batch holds views of the SQL text, so `full` and `last` must outlive it. Only the final
  // statement can be short, so `last` is set at most once and no waiting view is left dangling.
  std::string last;
  std::vector<Database::Statement> batch;
  for (std::size_t at = 0; at < rows.size(); at += perStatement) {
    const std::size_t n = std::min(perStatement, rows.size() - at);
    SqlParams p;
    p.reserve(n * ncols_);
    for (std::size_t r = at; r < at + n; ++r) p.insert(p.end(), rows[r]->begin(), rows[r]->end());
    if (n != perStatement) last = insertSql(n);
    batch.push_back({n == perStatement ? std::string_view(full) : std::string_view(last), std::move(p)});
    // The second condition sends what is left: 2,000 rows of 18 columns make statements of 888,
    // 888 and 224 rows, sent as one batch of three.
    if (batch.size() == kStatementsPerBatch || at + n == rows.size()) {
      db_.batch(batch);
      batch.clear();
    }
  }
}

// The stored totals of the items: the sums of their rows. One statement
// for each year and version the file touched (the items it did not
// touch keep the sums they hold).
void Importer::storeTotals(const std::set<std::pair<std::string, std::int64_t>>& versions) const {
  // Needs the new and changed rows to be in the table already, since the sums are taken from there
  // and not from the file.
  for (const auto& [year, version] : versions)
    db_.execute(server::product_rows_sql::totalsFromRows() + " WHERE NRANOORCAOP = ? AND CDVERSORCAOP = ?",
                {year, version});
}

ImportReport Importer::write(const std::string& who) {
  // Pointers into lines_, which must not grow or be moved from here on.
  for (const auto& l : lines_)
    if (!l.totals) data_.push_back(&l);
  // The years and versions the rows touch.
  std::set<std::pair<std::string, std::int64_t>> versions;
  // Relies on the year and the version being the first two columns of the "rows" kind.
  if (rows_)
    for (const auto* l : data_) versions.emplace(l->values[0].toString(), l->values[1].toInt());
  ImportReport report;
  server::inTransaction(db_, [&] {
    // Starts the counts afresh inside the transaction's body, so that running the body again would
    // not add to earlier counts.
    report = ImportReport{};
    // Read inside the transaction, together with the writes that depend on it: what counts as new,
    // changed or already taken is decided from these rows.
    const Stored stored = readStored();
    checkUnique(stored);
    auto inserts = updateStored(stored, report);
    insertNew(inserts);
    if (rows_ && report.inserted + report.updated > 0) storeTotals(versions);
    // A file that changes nothing leaves no audit record, and its totals are not worked out again
    // either.
    if (report.inserted + report.updated > 0)
      server::audit::write(db_, server::audit::Record{who, "import " + kind_.name, std::nullopt, "", std::nullopt,
                                                      std::nullopt,
                                                      name_ + ": " + std::to_string(report.inserted) + " inserted, " +
                                                          std::to_string(report.updated) + " updated, " +
                                                          std::to_string(report.unchanged) + " unchanged"});
  });
  return report;
}

const Kind& kindNamed(const std::string& kindName) {
  // A pointer into the list that kinds() returns, so that list has to last beyond this call.
  const Kind* found = nullptr;
  for (const auto& k : kinds())
    if (k.name == kindName) found = &k;
  if (!found) throw std::invalid_argument("unknown kind " + kindName);
  return *found;
}

}  // namespace


const std::vector<std::string>& importKinds() {
  // Built on the first call and kept for the life of the program, so the reference returned stays
  // valid.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& k : kinds()) n.push_back(k.name);
    return n;
  }();
  return names;
}

ImportReport importFile(Database& db, const std::string& kind, const std::string& path, Numbers numbers,
                        const std::string& who, const Progress& progress) {
  // Binary mode leaves line ends and any byte-order mark as they are, for the CSV parser to deal
  // with.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ImportError({path + ": cannot be read"});
  std::ostringstream text;
  // An empty file adds nothing here, and the parser then reports it as empty.
  text << in.rdbuf();
  return importText(db, kind, path, text.str(), numbers, who, progress);
}

ImportReport importText(Database& db, const std::string& kindName, const std::string& name, const std::string& text,
                        Numbers numbers, const std::string& who, const Progress& progress) {
  Importer run(db, kindNamed(kindName), name, progress);
  run.readHeader(text);
  run.readLines(numbers);
  run.checkKeys();
  run.checkReferences();
  run.checkOffered();
  // The checks above only collect, so one run can show faults of several sorts together. Nothing
  // may be written before this call.
  run.refuseFaults();
  const ImportReport report = run.write(who);
  run.finish();
  return report;
}

// Returns the number of product rows, without the header and the totals lines. Rows come from an
// inner join, so an item without product rows does not appear, and no match at all gives just the
// header.
std::size_t exportBudget(Database& db, const ExportFilter& f, Numbers numbers, std::ostream& out) {
  namespace sql = server::product_rows_sql;
  std::string where = " WHERE r.NRANOORCAOP = ? AND r.CDVERSORCAOP = ?";
  SqlParams p = {f.year, f.version};
  // An empty expense or an empty list of branches means no limit on it. Each condition adds its
  // parameters in the order of its marks.
  if (!f.expense.empty()) {
    where += " AND r.CDDESPPREV = ?";
    p.emplace_back(f.expense);
  }
  if (!f.branches.empty()) {
    where += " AND r.CDFILIAL IN (";
    for (std::size_t i = 0; i < f.branches.size(); ++i) {
      where += i ? ", ?" : "?";
      p.emplace_back(f.branches[i]);
    }
    where += ")";
  }
  // Each row holds its four codes at 0 to 3, its own months at 4 to 15 and its item's stored
  // totals at 16 to 27; the totals repeat on every row of the item. Sorting by branch and expense
  // first keeps an item's rows together, which the detection of its last row below depends on.
  auto rs = db.query("SELECT r.CDFILIAL, r.CDDESPPREV, r.CDPRODUTO, r.NRPRODITEMORCAOP, " +
                         sql::monthColumns("VRORCAMENTO", "r.") + ", " + sql::monthColumns("VRTOTAL", "i.") +
                         " FROM PRODITEMORCAOP r JOIN PRODUTO p ON p.CDPRODUTO = r.CDPRODUTO"
                         " JOIN ITEMORCAMENTO i ON i.NRANOORCAOP = r.NRANOORCAOP AND i.CDVERSORCAOP = r.CDVERSORCAOP"
                         " AND i.CDFILIAL = r.CDFILIAL AND i.CDDESPPREV = r.CDDESPPREV" +
                         where + " ORDER BY r.CDFILIAL, r.CDDESPPREV, p.CDARVPROD, r.CDPRODUTO",
                     p);
  std::vector<csv::Cell> header = {"NRANOORCAOP", "CDVERSORCAOP", "CDFILIAL",
                                   "CDDESPPREV",  "CDPRODUTO",    "NRPRODITEMORCAOP"};
  for (const char* m : server::schema::kMonths) header.push_back(std::string("VRORCAMENTO") + m);
  out << csv::line(header);
  const std::string version = std::to_string(f.version);
  auto totalsLine = [&](const std::vector<Variant>& r) {
    // The two empty cells, product and number, are what readLine() takes as the sign of a totals
    // line.
    std::vector<csv::Cell> t = {f.year, csv::Cell::number(version), r[0].toString(), r[1].toString(), "", ""};
    // Sums of money, in cents: the stored sum may carry the binary rest of
    // its additions, which the totals check of the import allows for.
    for (int m = 0; m < 12; ++m)
      t.push_back(csv::Cell::number(formatNumber(std::round(r[16 + m].toFloat() * 100) / 100, numbers)));
    out << csv::line(t);
  };
  for (std::size_t i = 0; i < rs.rows.size(); ++i) {
    const auto& r = rs.rows[i];
    std::vector<csv::Cell> line = {f.year,          csv::Cell::number(version),
                                   r[0].toString(), r[1].toString(),
                                   r[2].toString(), csv::Cell::number(std::to_string(r[3].toInt()))};
    // Written as number cells, so a negative amount does not get the apostrophe that a text
    // beginning with '-' would.
    for (int m = 0; m < 12; ++m) line.push_back(csv::Cell::number(formatNumber(r[4 + m].toFloat(), numbers)));
    out << csv::line(line);
    // The bounds test comes first, so the next row is read only if there is one. Branch and
    // expense are enough to tell items apart, as year and version are fixed by the query.
    const bool last = i + 1 == rs.rows.size() || rs.rows[i + 1][0].toString() != r[0].toString() ||
                      rs.rows[i + 1][1].toString() != r[1].toString();
    if (last) totalsLine(r);
  }
  return rs.rows.size();
}

// Writes one line per stored row, with no totals lines, and returns their number. An empty year
// exports all years.
std::size_t exportActuals(Database& db, const std::string& year, Numbers numbers, std::ostream& out) {
  namespace sql = server::product_rows_sql;
  std::string where;
  SqlParams p;
  if (!year.empty()) {
    where = " WHERE NRANOORCAOP = ?";
    p.emplace_back(year);
  }
  auto rs = db.query("SELECT NRANOORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO, " + sql::monthColumns("VRREAL") +
                         " FROM REALIZADO" + where + " ORDER BY NRANOORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO",
                     p);
  std::vector<csv::Cell> header = {"NRANOORCAOP", "CDFILIAL", "CDDESPPREV", "CDPRODUTO"};
  for (const char* m : server::schema::kMonths) header.push_back(std::string("VRREAL") + m);
  out << csv::line(header);
  for (const auto& r : rs.rows) {
    std::vector<csv::Cell> line = {r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString()};
    // The twelve months follow the four key columns, so January is at index 4.
    for (int m = 0; m < 12; ++m) line.push_back(csv::Cell::number(formatNumber(r[4 + m].toFloat(), numbers)));
    out << csv::line(line);
  }
  return rs.rows.size();
}

}  // namespace admin
