#include "server/Schema.h"

#include <stdexcept>
#include <string>

#include "server/ProductRowsSql.h"
#include "server/Transaction.h"

namespace server::schema {

namespace {

std::string monthColumns(const std::string& prefix) {
  std::string s;
  for (const char* m : kMonths) s += ",\n  " + prefix + m + " DOUBLE PRECISION NOT NULL DEFAULT 0";
  return s;
}

std::string version1(Dialect d) {
  const std::string clustered = d == Dialect::Sqlite ? " WITHOUT ROWID" : "";
  return R"(
CREATE TABLE FILIAL (
  CDFILIAL TEXT NOT NULL PRIMARY KEY CHECK (length(CDFILIAL) = 4),
  NMFILIAL TEXT NOT NULL CHECK (length(NMFILIAL) <= 30));
CREATE TABLE OPERADOR (
  CDOPERADOR TEXT NOT NULL PRIMARY KEY,
  NMOPERADOR TEXT NOT NULL,
  DSSENHAHASH TEXT NOT NULL);
CREATE TABLE OPERADORFILIAL (
  CDOPERADOR TEXT NOT NULL REFERENCES OPERADOR (CDOPERADOR),
  CDFILIAL TEXT NOT NULL REFERENCES FILIAL (CDFILIAL),
  PRIMARY KEY (CDOPERADOR, CDFILIAL)))" +
         clustered + R"(;
CREATE TABLE VERSAOORCA (
  CDANOVERORCA TEXT NOT NULL CHECK (length(CDANOVERORCA) = 4),
  CDVERSAOORCA INTEGER NOT NULL,
  NRMESINIVERORC TEXT NOT NULL CHECK (length(NRMESINIVERORC) <= 2),
  DATAINI TEXT,
  DATAFIN TEXT,
  PRIMARY KEY (CDANOVERORCA, CDVERSAOORCA));
CREATE TABLE DESPPREV (
  CDDESPPREV TEXT NOT NULL PRIMARY KEY CHECK (length(CDDESPPREV) = 3),
  NMDESPPREV TEXT NOT NULL);
CREATE TABLE PRODUTO (
  CDPRODUTO TEXT NOT NULL PRIMARY KEY CHECK (length(CDPRODUTO) <= 10),
  CDARVPROD TEXT NOT NULL UNIQUE CHECK (length(CDARVPROD) <= 10),
  NMPRODUTO TEXT NOT NULL CHECK (length(NMPRODUTO) <= 50));
CREATE TABLE PRODDESPPREV (
  CDDESPPREV TEXT NOT NULL REFERENCES DESPPREV (CDDESPPREV),
  CDPRODUTO TEXT NOT NULL REFERENCES PRODUTO (CDPRODUTO),
  PRIMARY KEY (CDDESPPREV, CDPRODUTO)))" +
         clustered + R"(;
CREATE TABLE ITEMORCAMENTO (
  NRANOORCAOP TEXT NOT NULL,
  CDVERSORCAOP INTEGER NOT NULL,
  CDFILIAL TEXT NOT NULL REFERENCES FILIAL (CDFILIAL),
  CDDESPPREV TEXT NOT NULL REFERENCES DESPPREV (CDDESPPREV),
  NRSEQITEMORCA INTEGER NOT NULL,
  IDITEMORCAMENTO TEXT NOT NULL CHECK (length(IDITEMORCAMENTO) = 1))" +
         monthColumns("VRTOTAL") + R"(,
  PRIMARY KEY (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV),
  UNIQUE (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, NRSEQITEMORCA),
  FOREIGN KEY (NRANOORCAOP, CDVERSORCAOP) REFERENCES VERSAOORCA (CDANOVERORCA, CDVERSAOORCA));
CREATE TABLE PRODITEMORCAOP (
  NRANOORCAOP TEXT NOT NULL,
  CDVERSORCAOP INTEGER NOT NULL,
  CDFILIAL TEXT NOT NULL,
  CDDESPPREV TEXT NOT NULL,
  CDPRODUTO TEXT NOT NULL REFERENCES PRODUTO (CDPRODUTO),
  NRPRODITEMORCAOP INTEGER NOT NULL)" +
         monthColumns("VRORCAMENTO") + R"(,
  PRIMARY KEY (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO),
  FOREIGN KEY (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV)
    REFERENCES ITEMORCAMENTO (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV)))" +
         clustered + R"(;
CREATE INDEX PRODITEMORCAOP_PRODUTO ON PRODITEMORCAOP (CDPRODUTO);
)";
}

// Operators can be disabled; the audit of every accepted write.
std::string version2(Dialect d) {
  const std::string id =
      d == Dialect::Sqlite ? "INTEGER PRIMARY KEY" : "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
  std::string months;
  for (const char* m : kMonths) months += std::string(",\n  VRANTES") + m + " DOUBLE PRECISION";
  for (const char* m : kMonths) months += std::string(",\n  VRDEPOIS") + m + " DOUBLE PRECISION";
  return R"(
ALTER TABLE OPERADOR ADD COLUMN IDATIVO INTEGER NOT NULL DEFAULT 1;
CREATE TABLE AUDITORIA (
  NRAUDITORIA )" +
         id + R"(,
  DTAUDITORIA TEXT NOT NULL,
  CDOPERADOR TEXT NOT NULL,
  NMMETODO TEXT NOT NULL,
  NRANOORCAOP TEXT,
  CDVERSORCAOP INTEGER,
  CDFILIAL TEXT,
  CDDESPPREV TEXT,
  CDPRODUTO TEXT)" +
         months + R"(,
  DSDETALHE TEXT);
CREATE INDEX AUDITORIA_DATA ON AUDITORIA (DTAUDITORIA);
CREATE INDEX AUDITORIA_ITEM ON AUDITORIA (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO);
)";
}

// The ids of committed saves (SaveIds), so that a save sent again is not
// written twice. On SQLite the rows sit in the tree of the key they are
// looked up by (WITHOUT ROWID): a save adds to two trees, not three.
std::string saveIdsTable(const char* name, Dialect d) {
  return std::string("CREATE TABLE ") + name + R"( (
  CDOPERADOR TEXT NOT NULL,
  IDGRAVACAO TEXT NOT NULL,
  DTGRAVACAO TEXT NOT NULL,
  DSCONTEUDO TEXT NOT NULL,
  DSRESPOSTA TEXT NOT NULL,
  PRIMARY KEY (CDOPERADOR, IDGRAVACAO)))" +
         (d == Dialect::Sqlite ? " WITHOUT ROWID" : "") + ";\n";
}

constexpr const char* kSaveIdsByTime = "CREATE INDEX GRAVACAO_DATA ON GRAVACAO (DTGRAVACAO);\n";

std::string version3(Dialect d) { return saveIdsTable("GRAVACAO", d) + kSaveIdsByTime; }

// An SQLite file whose save ids an older server kept in a table of their
// own rowid gets them moved into the keyed form, every id kept.
void keySaveIds(Database& db) {
  if (db.dialect() != Dialect::Sqlite) return;
  const auto rs = db.query("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'GRAVACAO'");
  if (rs.empty() || rs.rows[0][0].toString().find("WITHOUT ROWID") != std::string::npos) return;
  db.executeScript(saveIdsTable("GRAVACAO_CHAVE", Dialect::Sqlite) +
                   "INSERT INTO GRAVACAO_CHAVE SELECT CDOPERADOR, IDGRAVACAO, DTGRAVACAO, DSCONTEUDO, DSRESPOSTA "
                   "FROM GRAVACAO;\nDROP TABLE GRAVACAO;\nALTER TABLE GRAVACAO_CHAVE RENAME TO GRAVACAO;\n" +
                   kSaveIdsByTime);
}

// The actuals of a year per branch, expense type and product: what was
// spent, imported from the organisation's books, read as a reference beside
// a budget and never written by the server.
std::string version5(Dialect d) {
  return R"(
CREATE TABLE REALIZADO (
  NRANOORCAOP TEXT NOT NULL CHECK (length(NRANOORCAOP) = 4),
  CDFILIAL TEXT NOT NULL REFERENCES FILIAL (CDFILIAL),
  CDDESPPREV TEXT NOT NULL REFERENCES DESPPREV (CDDESPPREV),
  CDPRODUTO TEXT NOT NULL REFERENCES PRODUTO (CDPRODUTO))" +
         monthColumns("VRREAL") + R"(,
  PRIMARY KEY (NRANOORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO)))" +
         (d == Dialect::Sqlite ? " WITHOUT ROWID" : "") + ";\n";
}

}  // namespace

void migrate(Database& db) {
  inTransaction(db, [&] {
    // Two servers starting together: the second waits here for the first.
    if (db.dialect() == Dialect::Postgres) db.query("SELECT pg_advisory_xact_lock(10395)");
    db.executeScript("CREATE TABLE IF NOT EXISTS SCHEMAVERSAO (NRVERSAO INTEGER NOT NULL)");
    auto rs = db.query("SELECT MAX(NRVERSAO) FROM SCHEMAVERSAO");
    const std::int64_t have = rs.rows.empty() || rs.rows[0][0].isNull() ? 0 : rs.rows[0][0].toInt();
    if (have > kCurrentVersion)
      throw std::runtime_error("database schema version " + std::to_string(have) + " is newer than this server (" +
                               std::to_string(kCurrentVersion) + ")");
    if (have < 1) db.executeScript(version1(db.dialect()));
    if (have < 2) db.executeScript(version2(db.dialect()));
    if (have < 3) db.executeScript(version3(db.dialect()));
    // Totals in whole cents (ProductRowsSql.h): summed once more by that
    // rule, after which every write keeps them by difference.
    if (have < 4) db.execute(product_rows_sql::totalsFromRows());
    keySaveIds(db);
    if (have < 5) db.executeScript(version5(db.dialect()));
    // Later versions add their steps here, each guarded by `have < n`.
    if (have < kCurrentVersion) {
      db.execute("DELETE FROM SCHEMAVERSAO");
      db.execute("INSERT INTO SCHEMAVERSAO (NRVERSAO) VALUES (?)", {kCurrentVersion});
    }
  });
}

}  // namespace server::schema
