#include "server/DemoData.h"

#include <cstdio>
#include <string>
#include <vector>

#include "server/PasswordHash.h"
#include "server/ProductRowsSql.h"
#include "server/Transaction.h"

namespace server {

using platform::data::Variant;

namespace {

const char* const kBranchNames[] = {"Matriz São Paulo",      "Filial Campinas",       "Filial Santos",
                                    "Filial Ribeirão Preto", "Filial Sorocaba",       "Filial Rio de Janeiro",
                                    "Filial Niterói",        "Filial Belo Horizonte", "Filial Uberlândia",
                                    "Filial Curitiba",       "Filial Londrina",       "Filial Joinville",
                                    "Filial Florianópolis",  "Filial Porto Alegre",   "Filial Caxias do Sul",
                                    "Filial Goiânia",        "Filial Brasília",       "Filial Salvador",
                                    "Filial Recife",         "Filial Fortaleza"};

struct Expense {
  const char* name;
  std::vector<const char*> items;
};

const std::vector<Expense>& expenses() {
  static const std::vector<Expense> e = {
      {"Material de Escritório",
       {"Resma de papel A4 75 g", "Caneta esferográfica azul", "Grampeador de mesa", "Pasta suspensa",
        "Bloco de anotações", "Envelope pardo"}},
      {"Energia Elétrica",
       {"Consumo em horário de ponta", "Consumo fora de ponta", "Demanda contratada", "Iluminação pública",
        "Reativo excedente"}},
      {"Manutenção Predial",
       {"Pintura de fachada", "Reparo hidráulico", "Reparo elétrico", "Troca de telhas",
        "Impermeabilização de laje"}},
      {"Combustíveis e Lubrificantes",
       {"Gasolina comum", "Óleo diesel S10", "Etanol hidratado", "Óleo lubrificante 15W40", "Arla 32"}},
      {"Telefonia e Internet",
       {"Linha fixa digital", "Plano móvel corporativo", "Link de internet dedicado", "Central telefônica",
        "Chip de dados"}},
      {"Limpeza e Conservação",
       {"Detergente neutro", "Desinfetante", "Papel toalha interfolhado", "Saco de lixo 100 l",
        "Serviço de jardinagem"}},
      {"Viagens e Estadias",
       {"Passagem aérea nacional", "Diária de hotel", "Locação de veículo", "Reembolso de quilometragem",
        "Alimentação em viagem"}},
      {"Material de Informática",
       {"Cartucho de toner", "Teclado USB", "Mouse óptico", "Monitor 24 polegadas", "Cabo de rede cat6",
        "Pendrive 64 GB"}},
      {"Fretes e Carretos",
       {"Frete rodoviário", "Coleta expressa", "Transporte de mudança", "Seguro de carga", "Armazenagem"}},
      {"Alimentação e Copa",
       {"Café em grãos", "Açúcar refinado", "Água mineral 20 l", "Copo descartável", "Lanche para reuniões"}},
  };
  return e;
}

std::string pad(int n, int width) {
  std::string s = std::to_string(n);
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return s;
}

std::string branchCode(int i) { return pad(i, 4); }

std::string branchName(int i) {
  if (i >= 1 && i <= 20) return kBranchNames[i - 1];
  return "Filial " + pad(i, 4);
}

}  // namespace

bool DemoData::setPasswordHash(Database& db, const std::string& operatorCode, const std::string& hash) {
  return db.execute("UPDATE OPERADOR SET DSSENHAHASH = ? WHERE CDOPERADOR = ?", {hash, operatorCode}) == 1;
}

bool DemoData::fill(Database& db, const DemoSpec& spec, const std::string& demoPasswordHash) {
  return inTransaction(db, [&] {
    if (db.dialect() == Dialect::Postgres) db.query("SELECT pg_advisory_xact_lock(10396)");
    if (!db.query("SELECT 1 FROM FILIAL LIMIT 1").empty()) return false;

    for (int b = 1; b <= spec.branches; ++b)
      db.execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES (?, ?)", {branchCode(b), branchName(b)});

    struct Version {
      const char* year;
      int version;
      const char* month;
      const char* start;
      const char* end;
    };
    const Version versions[] = {{"2025", 1, "01", "2025-01-01T00:00:00", "2025-06-30T00:00:00"},
                                {"2025", 2, "07", "2025-07-01T00:00:00", "2025-12-31T00:00:00"},
                                {"2026", 1, "01", "2026-01-01T00:00:00", "2026-12-31T00:00:00"}};
    for (const auto& v : versions)
      db.execute(
          "INSERT INTO VERSAOORCA (CDANOVERORCA, CDVERSAOORCA, NRMESINIVERORC, DATAINI, DATAFIN) "
          "VALUES (?, ?, ?, ?, ?)",
          {v.year, v.version, v.month, v.start, v.end});

    const auto& ex = expenses();
    for (int e = 1; e <= spec.expenses; ++e) {
      const std::string name = e <= static_cast<int>(ex.size()) ? ex[e - 1].name : "Despesa " + pad(e, 3);
      db.execute("INSERT INTO DESPPREV (CDDESPPREV, NMDESPPREV) VALUES (?, ?)", {pad(e, 3), name});
    }

    // Tree code G.SS.III: 20 products per subgroup, 99 subgroups per group.
    for (int i = 1; i <= spec.products; ++i) {
      const int n = i - 1;
      const int e = n % spec.expenses;
      char tree[16];
      std::snprintf(tree, sizeof tree, "%d.%02d.%03d", n / (20 * 99) + 1, (n / 20) % 99 + 1, n % 20 + 1);
      std::string name;
      if (e < static_cast<int>(ex.size())) {
        const auto& items = ex[e].items;
        name = std::string(items[(n / spec.expenses) % items.size()]) + " - ref. " + pad(i, 4);
      } else {
        name = "Produto " + pad(i, 6);
      }
      db.execute("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO) VALUES (?, ?, ?)", {pad(i, 6), tree, name});
      db.execute("INSERT INTO PRODDESPPREV (CDDESPPREV, CDPRODUTO) VALUES (?, ?)", {pad(e + 1, 3), pad(i, 6)});
    }

    // Operators and rights.
    const int demoBranches = std::max(1, spec.branches * 3 / 5);
    db.execute("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSSENHAHASH) VALUES (?, ?, ?)",
               {kDemoOperator, "Operador de demonstração", demoPasswordHash});
    db.execute("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSSENHAHASH) VALUES (?, ?, ?)",
               {"0007", "Controladoria", password::hash(password::random(32))});
    db.execute("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSSENHAHASH) VALUES (?, ?, ?)",
               {"0100", "Regional Sul", password::hash(password::random(32))});
    for (int b = 1; b <= spec.branches; ++b) {
      db.execute("INSERT INTO OPERADORFILIAL (CDOPERADOR, CDFILIAL) VALUES (?, ?)", {"0007", branchCode(b)});
      db.execute("INSERT INTO OPERADORFILIAL (CDOPERADOR, CDFILIAL) VALUES (?, ?)",
                 {b <= demoBranches ? kDemoOperator : "0100", branchCode(b)});
    }

    // Budget items: one per version, branch and expense type.
    for (const auto& v : versions) {
      for (int b = 1; b <= spec.branches; ++b) {
        std::string status = "D";
        if (std::string(v.year) == "2025" && v.version == 1) status = "E";
        if (std::string(v.year) == "2025" && v.version == 2 && b % 2 == 0) status = "A";
        if (std::string(v.year) == "2026" && b == spec.branches && spec.branches > 1) status = "E";
        for (int e = 1; e <= spec.expenses; ++e)
          db.execute(
              "INSERT INTO ITEMORCAMENTO (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, NRSEQITEMORCA, "
              "IDITEMORCAMENTO) VALUES (?, ?, ?, ?, ?, ?)",
              {v.year, v.version, branchCode(b), pad(e, 3), e, status});
      }
    }

    // Product rows, set-based; values are deterministic multiples of 10.
    std::string values;
    for (int m = 0; m < 12; ++m)
      values += ", CAST(((CAST(l.CDPRODUTO AS INTEGER) * 37 + " + std::to_string(m * 53) +
                " + CAST(i.CDFILIAL AS INTEGER) * 11 + i.CDVERSORCAOP * 7) % 500) * 10 AS DOUBLE PRECISION)";
    const std::string columns = ", " + product_rows_sql::monthColumns("VRORCAMENTO");
    const int withRows = spec.branchesWithRows < 0 ? spec.branches : spec.branchesWithRows;
    db.execute(
        "INSERT INTO PRODITEMORCAOP (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO, "
        "NRPRODITEMORCAOP" +
            columns +
            ") "
            "SELECT i.NRANOORCAOP, i.CDVERSORCAOP, i.CDFILIAL, i.CDDESPPREV, l.CDPRODUTO, "
            "ROW_NUMBER() OVER (PARTITION BY i.NRANOORCAOP, i.CDVERSORCAOP, i.CDFILIAL, i.CDDESPPREV "
            "ORDER BY p.CDARVPROD)" +
            values +
            " FROM ITEMORCAMENTO i JOIN PRODDESPPREV l ON l.CDDESPPREV = i.CDDESPPREV"
            " JOIN PRODUTO p ON p.CDPRODUTO = l.CDPRODUTO"
            " WHERE CAST(i.CDFILIAL AS INTEGER) <= ? AND NOT (i.NRANOORCAOP = '2026' AND"
            " (CAST(i.CDFILIAL AS INTEGER) + CAST(i.CDDESPPREV AS INTEGER)) % 5 = 0)",
        {withRows});

    // The actuals of 2025 for the branches and expense types of its items,
    // deterministic, near the budget's values; every seventh product was
    // never bought, so that a comparison has products on one side only.
    std::string spent;
    for (int m = 0; m < 12; ++m)
      spent += ", CAST(((CAST(l.CDPRODUTO AS INTEGER) * 29 + " + std::to_string(m * 41) +
               " + CAST(f.CDFILIAL AS INTEGER) * 13) % 600) * 10 + 5 AS DOUBLE PRECISION)";
    db.execute("INSERT INTO REALIZADO (NRANOORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO, " +
                   product_rows_sql::monthColumns("VRREAL") +
                   ") SELECT '2025', f.CDFILIAL, l.CDDESPPREV, l.CDPRODUTO" + spent +
                   " FROM FILIAL f JOIN PRODDESPPREV l ON 1 = 1"
                   " WHERE CAST(f.CDFILIAL AS INTEGER) <= ? AND CAST(l.CDPRODUTO AS INTEGER) % 7 <> 0",
               {withRows});

    // Every item's totals, by the statement every write of rows uses.
    db.execute(product_rows_sql::totalsFromRows());
    return true;
  });
}

}  // namespace server
