// SPDX-License-Identifier: Apache-2.0
#include "printer_app/standalone_options.h"

#include <gtest/gtest.h>

namespace quarndel::printer_app {
namespace {

// Checks how a list of command-line arguments becomes a set of options or a single error text, and
// how two small helpers pick the state directory and recognise loopback addresses. The parser
// returns one value either way: an empty error means the other fields hold the given values or
// their defaults, and a refused line is judged by its error alone. The expected texts are compared
// whole, so rewording a message or moving a limit means changing the table here too.
TEST(StandaloneOptions, CommandLinesAreReadOrRefused) {
  const StandaloneOptions full = parse_standalone(
      {"--port=8632", "--device=socket://127.0.0.1:9100", "--listen=0.0.0.0", "--state-dir=st",
       "--log-level=debug", "--driver=escp-9pin", "--pdf-memory=64M", "--pdf-seconds=86400"});
  EXPECT_EQ("", full.error);
  EXPECT_EQ(8632, full.port);
  EXPECT_EQ("socket://127.0.0.1:9100", full.device_uri);
  EXPECT_EQ("0.0.0.0", full.listen);
  EXPECT_EQ("st", full.state_dir);
  EXPECT_EQ("debug", full.log_level);
  EXPECT_EQ("escp-9pin", full.driver);
  EXPECT_EQ(64u << 20, full.pdf_memory_bytes);
  EXPECT_EQ(86400, full.pdf_page_seconds);

  // Only the two required options are given, device before port this time, so the remaining fields
  // show their defaults.
  const StandaloneOptions plain = parse_standalone({"--device=file:///dev/null", "--port=1"});
  EXPECT_EQ("", plain.error);
  EXPECT_EQ("127.0.0.1", plain.listen);
  EXPECT_EQ("", plain.state_dir);
  EXPECT_EQ("escp2-24pin", plain.driver);
  EXPECT_EQ(1u << 30, plain.pdf_memory_bytes);
  EXPECT_EQ(60, plain.pdf_page_seconds);
  // 1024G is the upper limit and still accepted. It comes to 2 to the power 40 bytes, which 32
  // bits cannot hold, hence the 64-bit constant.
  EXPECT_EQ(std::uint64_t{1024} << 30,
            parse_standalone({"--port=1", "--device=x", "--pdf-memory=1024G"}).pdf_memory_bytes);

  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  };
  // Numbers are tried just outside their ranges (0 and 65536 for the port, 8M and 1025G for
  // memory) and with stray characters. The twenty-digit size exceeds 64 bits and must be refused,
  // not wrapped round to a size that fits.
  const Case refused[] = {
      {{"--device=file:///dev/null"}, "--port=N is required"},
      {{"--port=631"}, "--device=URI is required"},
      {{"--port=0", "--device=x"}, "bad port \"0\" (1 to 65535)"},
      {{"--port=65536", "--device=x"}, "bad port \"65536\" (1 to 65535)"},
      {{"--port=80x", "--device=x"}, "bad port \"80x\" (1 to 65535)"},
      {{"--port=80", "--device=x", "--listen="}, "--listen needs an address"},
      {{"--port=80", "--device=x", "--log-level=loud"},
       "bad log level \"loud\" (debug, info, warn or error)"},
      {{"--port=80", "--device=x", "-v"}, "unknown argument \"-v\""},
      // Every option is spelled out whole, its value after "=".
      {{"--port", "80", "--device=x"}, "unknown argument \"--port\""},
      {{"--po=80", "--device=x"}, "unknown argument \"--po=80\""},
      {{"--port=80", "--device=x", "--", "y"}, "unknown argument \"--\""},
      {{"--port=80", "--device=x", "x"}, "unknown argument \"x\""},
      {{"--port=80", "--device=x", "--pdf-memory=8M"},
       "bad memory size \"8M\" (16M to 1024G, such as 512M or 2G)"},
      {{"--port=80", "--device=x", "--pdf-memory=1025G"},
       "bad memory size \"1025G\" (16M to 1024G, such as 512M or 2G)"},
      {{"--port=80", "--device=x", "--pdf-memory=512"},
       "bad memory size \"512\" (16M to 1024G, such as 512M or 2G)"},
      {{"--port=80", "--device=x", "--pdf-memory=1.5G"},
       "bad memory size \"1.5G\" (16M to 1024G, such as 512M or 2G)"},
      {{"--port=80", "--device=x", "--pdf-memory=99999999999999999999G"},
       "bad memory size \"99999999999999999999G\" (16M to 1024G, such as 512M or 2G)"},
      {{"--port=80", "--device=x", "--pdf-seconds=0"}, "bad time limit \"0\" (seconds a page, 1 to 86400)"},
      {{"--port=80", "--device=x", "--pdf-seconds=86401"},
       "bad time limit \"86401\" (seconds a page, 1 to 86400)"},
      {{"--port=80", "--device=x", "--pdf-seconds=5s"}, "bad time limit \"5s\" (seconds a page, 1 to 86400)"},
  };
  // A case needs at least one argument, because front() labels the failure.
  for (const Case& c : refused)
    EXPECT_EQ(c.error, parse_standalone(c.arguments).error) << c.arguments.front();
}

TEST(StandaloneOptions, StateGoesWhereTheUserKeepsIt) {
  // With the first argument true the system directory wins, although both other paths are given.
  EXPECT_EQ("/var/lib/quarndel-printer-app", default_state_dir(true, "/x", "/home/u"));
  EXPECT_EQ("/x/quarndel-printer-app", default_state_dir(false, "/x", "/home/u"));
  // An empty second path counts as none, just like the null one below.
  EXPECT_EQ("/home/u/.local/state/quarndel-printer-app", default_state_dir(false, "", "/home/u"));
  EXPECT_EQ("/home/u/.local/state/quarndel-printer-app", default_state_dir(false, nullptr, "/home/u"));
}

TEST(StandaloneOptions, LoopbackAddressesAreKnown) {
  for (const char* address : {"127.0.0.1", "127.1.2.3", "::1", "localhost"})
    EXPECT_TRUE(is_loopback_address(address));
  for (const char* address : {"0.0.0.0", "*", "192.0.2.7", "::", "printer.example"}) {
    EXPECT_FALSE(is_loopback_address(address)) << address;
  }
}

}  // namespace
}  // namespace quarndel::printer_app
