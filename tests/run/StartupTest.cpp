/*
 * Checks the helpers used at start-up with literal inputs and no database: parsing the command
 * line into launch settings, finishing an error text, recognising a JPEG banner, building a
 * database name, and converting between the ANSI code page and UTF-8. The command-line tests put a
 * program path in front of their arguments before calling the parser. The remaining tests walk
 * small tables of inputs and expected results. No state passes from one test to another.
 */
#include "run/Startup.h"
#include "run/UDM.h"
#include "text/AnsiText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts a program path at index 0, so the listed arguments start at index 1 as in a real argv. The
// vector is taken by value, so the insertion changes only this copy.
std::vector<std::string> args(std::vector<std::string> given) {
    given.insert(given.begin(), "/opt/app/paldrin");
    return given;
}

TEST(LaunchArguments, AcceptedStartTakesEveryArgument) {
    // The order is caption, server, database path, repository folder, token, user, password. The
    // first three keep their outer blanks, while the folder, user and password are trimmed.
    const auto launch = parseLaunchArguments(
        args({" Caption ", " host ", " C:\\db.fdb ", "  Sistema  ", "PUBLICAR", "  ana ", " pw "}),
        "PUBLICAR", "masterkey");
    EXPECT_TRUE(launch.authorized);
    EXPECT_EQ(launch.caption, " Caption ");
    EXPECT_EQ(launch.server, " host ");
    EXPECT_EQ(launch.databasePath, " C:\\db.fdb ");
    // The folder is trimmed first and then given a backslash, so "  Sistema  " ends as "Sistema\".
    EXPECT_EQ(launch.repositoryFolder, "Sistema\\");
    EXPECT_EQ(launch.user, "ana");
    EXPECT_EQ(launch.password, "pw");
}

struct CredentialCase {
    const char* name;
    std::vector<std::string> given;
    std::string user;
    std::string password;
    std::string repositoryFolder;
};

class LaunchCredentials : public testing::TestWithParam<CredentialCase> {};

TEST_P(LaunchCredentials, DefaultsAndTrimming) {
    const auto& c = GetParam();
    const auto launch = parseLaunchArguments(args(c.given), "PUBLICAR", "secret");
    // Stops here on refusal, because a refused start leaves the credentials empty and the
    // comparisons below would only add noise.
    ASSERT_TRUE(launch.authorized);
    EXPECT_EQ(launch.user, c.user);
    EXPECT_EQ(launch.password, c.password);
    EXPECT_EQ(launch.repositoryFolder, c.repositoryFolder);
}

// A missing or blank user becomes SYSDBA, and a missing or blank password becomes the parser's
// third argument, here "secret". The backslash is appended without looking at the folder's end: a
// blank folder gives "\" alone, and "Pasta\" gets a second one.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchCredentials,
    testing::Values(
        CredentialCase{"Missing", {"c", "s", "d", "", "PUBLICAR"}, "SYSDBA", "secret", "\\"},
        CredentialCase{
            "Blanks", {"c", "s", "d", "   ", "PUBLICAR", "   ", "\t "}, "SYSDBA", "secret", "\\"},
        CredentialCase{"FolderEndingInBackslash",
                       {"c", "s", "d", "Pasta\\", "PUBLICAR", "u"},
                       "u",
                       "secret",
                       "Pasta\\\\"},
        // An empty argument keeps its place: the password stays a password.
        CredentialCase{
            "EmptyUser", {"c", "s", "d", "P", "PUBLICAR", "", "pw"}, "SYSDBA", "pw", "P\\"}),
    [](const testing::TestParamInfo<CredentialCase>& info) {
        // GoogleTest builds the test's name from this text, so case names must be unique and hold
        // only letters, digits or underscores.
        return std::string(info.param.name);
    });

TEST(LaunchArguments, RefusedTokenLeavesCredentialsEmpty) {
    // The token must match exactly. Another case, a missing last letter, a trailing blank or an
    // extra character each refuse the start; unlike the user, the token is not trimmed.
    for (const std::string token : {"", "publicar", "PUBLICA", "PUBLICAR ", "PUBLICAR2"}) {
        const auto launch =
            parseLaunchArguments(args({"c", "s", "d", "p", token, "u", "pw"}), "PUBLICAR", "x");
        EXPECT_FALSE(launch.authorized) << token;
        EXPECT_EQ(launch.user, "") << token;
        EXPECT_EQ(launch.password, "") << token;
        // Refusal empties only the credentials; the server is still filled in.
        EXPECT_EQ(launch.server, "s");
    }
    // With the program path alone there is no token to compare, and the parser must refuse instead
    // of failing.
    EXPECT_FALSE(parseLaunchArguments({"/opt/app/paldrin"}, "PUBLICAR", "x").authorized);
}

TEST(LaunchArguments, BuildSettingsAreTheDefaults) {
    const auto launch = parseLaunchArguments(args({"c", "s", "d", "p", "PUBLICAR"}));
    EXPECT_TRUE(launch.authorized);
    EXPECT_EQ(launch.password, "masterkey");
}

TEST(ErrorReport, FullStopOnlyAfterCharactersBeyondTheFullStop) {
    // A full stop is added only if the last character's code is above that of "." (0x2E). "!"
    // (0x21) and "-" (0x2D) lie below it and stay as they are, while "9" (0x39) gets one. Byte
    // 0xE7 must count as 231, not as a negative char, to get its full stop.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"Falhou", "Falhou."},
        {"Falhou.", "Falhou."},
        {"Falhou!", "Falhou!"},
        {"Erro -", "Erro -"},
        {"valor 9", "valor 9."},
        {"arquivo \xE7", "arquivo \xE7."},
    };
    for (const auto& [failure, shown] : cases) {
        EXPECT_EQ(errorReportText(failure), shown) << failure;
    }
}

// Only JPEG is the banner's format: other pictures renamed, and files that
// merely start like one, are refused with the path in the message.
TEST(BannerPicture, OnlyJpegBytesAreABanner) {
    // The length is explicit because the fifth byte is zero and would otherwise end the string.
    const std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
    EXPECT_NO_THROW(checkBannerPicture(jpeg, "C:\\p\\logo.jpg"));
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"BMP", "BM\x36\x00\x00\x00"},
        {"GIF", "GIF89a\x01\x00"},
        {"PNG", "\x89PNG\r\n\x1A\n"},
        {"empty", ""},
        {"start-of-image marker alone", std::string("\xFF\xD8", 2)},
        {"text", "this is no picture"},
    };
    for (const auto& [name, bytes] : refused) {
        try {
            checkBannerPicture(bytes, "C:\\p\\logo.jpg");
            ADD_FAILURE() << name << " was taken for a JPEG picture";
        } catch (const std::runtime_error& failure) {
            EXPECT_EQ(std::string(failure.what()),
                      "Cannot read the picture \"C:\\p\\logo.jpg\": it is not a JPEG picture")
                << name;
        }
    }
}

TEST(DatabaseName, BuiltFromServerAndPath) {
    // A colon joins server and path unless the server already ends in one. Doubled separators in
    // the path shrink to one, even at its start, so "\\rede" becomes "\rede"; in the server they
    // vanish, so "a//b" gives "ab".
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"servidor", "C:\\Dados\\BANCO.FDB", "servidor:C:\\Dados\\BANCO.FDB"},
        {"servidor:", "C:\\Dados\\BANCO.FDB", "servidor:C:\\Dados\\BANCO.FDB"},
        {"servidor", "C:\\\\Dados\\\\BANCO.FDB", "servidor:C:\\Dados\\BANCO.FDB"},
        {"servidor", "\\\\rede\\BANCO.FDB", "servidor:\\rede\\BANCO.FDB"},
        {"servidor", "/dados//banco.fdb", "servidor:/dados/banco.fdb"},
        {"localhost", "//srv/banco.fdb", "localhost:/srv/banco.fdb"},
        {"a//b", "/x.fdb", "ab:/x.fdb"},
        // No server: the path is opened directly.
        {"", "/tmp/banco.fdb", "/tmp/banco.fdb"},
        {"", "C:\\Dados\\BANCO.FDB", "C:\\Dados\\BANCO.FDB"},
        {"", "", ""},
        {"servidor", "", "servidor:"},
    };
    for (const auto& [server, path, expected] : cases) {
        EXPECT_EQ(buildDatabaseName(server, path), expected) << server << " | " << path;
    }
}

TEST(AnsiText, RoundTripsEveryByte) {
    std::string all;
    // Covers bytes 1 to 255, including those for which the code page defines no character; these
    // must survive the round trip too.
    for (int c = 1; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    EXPECT_EQ(ansi::fromUtf8(ansi::toUtf8(all)), all);
    EXPECT_EQ(ansi::toUtf8("Execu\xE7\xE3o \x80"), "Execução €");
    EXPECT_EQ(ansi::fromUtf8("ação ✓"), "a\xE7\xE3o ?");
    // A UTF-8 sequence cut off after its first byte turns into one "?", as does a character the
    // code page lacks.
    EXPECT_EQ(ansi::fromUtf8("\xC3"), "?");
}

} // namespace
