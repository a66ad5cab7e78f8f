#pragma once
// Schema: creates the tables on an empty database and brings an older one up
// to the current version, at every start of the server. Safe when several
// servers start on one database at once.
//
//   FILIAL          branches                     CDFILIAL (4), NMFILIAL (30)
//   OPERADOR        operators                    CDOPERADOR, NMOPERADOR, DSSENHAHASH (argon2id),
//                                                IDATIVO (1 may log in, 0 disabled)
//   OPERADORFILIAL  branch rights of operators   CDOPERADOR, CDFILIAL
//   VERSAOORCA      budget versions of a year    CDANOVERORCA, CDVERSAOORCA, NRMESINIVERORC,
//                                                DATAINI, DATAFIN (ISO text)
//   DESPPREV        planned-expense types        CDDESPPREV (3), NMDESPPREV
//   PRODUTO         products                     CDPRODUTO, CDARVPROD (tree code with dots),
//                                                NMPRODUTO
//   PRODDESPPREV    products of an expense type  CDDESPPREV, CDPRODUTO
//   ITEMORCAMENTO   budget items                 year, version, branch, expense; NRSEQITEMORCA,
//                                                IDITEMORCAMENTO ("E"/"A" closed), VRTOTALJAN..DEZ
//   PRODITEMORCAOP  product budget rows          item key + CDPRODUTO; NRPRODITEMORCAOP,
//                                                VRORCAMENTOJAN..DEZ
//   AUDITORIA       who changed what              NRAUDITORIA, DTAUDITORIA (ISO UTC), CDOPERADOR,
//                                                NMMETODO, item key, CDPRODUTO (NULL for a whole
//                                                operation), VRANTESJAN..DEZ, VRDEPOISJAN..DEZ
//                                                (NULL: no row), DSDETALHE (counts)
//   GRAVACAO        ids of committed saves        CDOPERADOR, IDGRAVACAO (the client's), DTGRAVACAO
//                                                (ISO UTC), DSCONTEUDO (digest of what was sent),
//                                                DSRESPOSTA (the answer, JSON); kept a day
//   REALIZADO       actuals of a year            NRANOORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO;
//                                                VRREALJAN..DEZ (imported, only read by the server)

#include <string>

#include "server/Database.h"

namespace server {

namespace schema {

constexpr int kCurrentVersion = 5;

// The twelve month suffixes in calendar order: the one list from which every
// month column (tables, statements, packets) is named.
inline constexpr const char* kMonths[12] = {"JAN", "FEV", "MAR", "ABR", "MAI", "JUN",
                                            "JUL", "AGO", "SET", "OUT", "NOV", "DEZ"};

// Creates or upgrades. Throws DatabaseError; throws std::runtime_error when
// the database is newer than this server.
void migrate(Database& db);

}  // namespace schema

}  // namespace server
