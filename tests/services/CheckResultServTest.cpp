// Reading the reply envelope [status, message, payload].

#include "services/CheckResultServ.h"

#include <gtest/gtest.h>

#include "services/ServerError.h"

namespace {

using platform::data::Variant;
using services::CheckResultServ;
using services::ServerError;

TEST(CheckResultServ, AcceptedReplyGivesThePayload) {
  // The payload is an array itself, to show that it comes back whole and is not mixed up with the
  // envelope around it.
  Variant payload = Variant::array({Variant("a"), Variant(1)});
  EXPECT_EQ(CheckResultServ(Variant::array({Variant(0), Variant(""), payload}), true, 0), payload);
  // A status written as 0.0 is still 0; a null payload is a payload.
  EXPECT_EQ(CheckResultServ(Variant::array({Variant(0.0), Variant(), Variant()}), true, 0), Variant());
}

TEST(CheckResultServ, RefusedReplyRaisesWithTheMessageAndStatus) {
  // Every status other than 0 is a refusal, negative ones included, and reaches the error
  // unchanged.
  for (int status : {1, 2, 3, 42, -5}) {
    SCOPED_TRACE(status);
    const std::string message = "Versão 3 não é a última versão do orçamento ";
    try {
      CheckResultServ(Variant::array({Variant(status), Variant(message), Variant("ignored")}), true, 0);
      // Records the failure without leaving the test, so the remaining statuses are still tried.
      ADD_FAILURE() << "no error raised";
    } catch (const ServerError& e) {
      EXPECT_EQ(e.what(), message);  // exactly, trailing blank included
      EXPECT_EQ(e.Status(), status);
    }
  }
}

TEST(CheckResultServ, RefusalWithoutAMessageStillSaysSomething) {
  try {
    // A message of blanks counts as missing. The text put in its place carries the status, here 2.
    CheckResultServ(Variant::array({Variant(2), Variant("  "), Variant()}), true, 0);
    FAIL() << "no error raised";
  } catch (const ServerError& e) {
    EXPECT_STREQ(e.what(), "O servidor de aplicação recusou a operação (situação 2)");
  }
}

TEST(CheckResultServ, WithoutRaiseARefusalGivesNull) {
  // The payload "x" is dropped. The result equals that of an accepted reply with a null payload,
  // so a caller that does not raise cannot tell the two apart.
  EXPECT_EQ(CheckResultServ(Variant::array({Variant(1), Variant("não"), Variant("x")}), false, 0), Variant());
}

TEST(CheckResultServ, ThingsThatAreNoEnvelopeAreInvalidReplies) {
  // An envelope has exactly three elements, a whole number that fits an int and a message that is
  // text or null. The string "0", 1.5 and 2 to the power of 40 therefore fail as statuses.
  const Variant cases[] = {
      Variant(),
      Variant("REP_OK"),
      Variant::array({Variant(0), Variant("")}),
      Variant::array({Variant(0), Variant(""), Variant(), Variant()}),
      Variant::array({Variant("0"), Variant(""), Variant()}),
      Variant::array({Variant(1.5), Variant("x"), Variant()}),
      Variant::array({Variant(1), Variant(12), Variant()}),
      Variant::array({Variant(std::int64_t{1} << 40), Variant("x"), Variant()}),
  };
  for (const auto& reply : cases) {
    SCOPED_TRACE(reply.debugString());
    // Switching raising off silences refusals only; a malformed reply raises either way.
    for (bool raise : {true, false}) {
      try {
        CheckResultServ(reply, raise, 0);
        ADD_FAILURE() << "no error raised";
      } catch (const ServerError& e) {
        EXPECT_STREQ(e.what(), "Resposta inválida do servidor de aplicação");
        EXPECT_EQ(e.Status(), ServerError::kInvalidReply);
      }
    }
  }
}

}  // namespace
