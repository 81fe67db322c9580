#include "backup/transfer.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "console/secret.h"
#include "tests/unit/freed_memory.h"
#include "tests/unit/outside.h"

namespace {

using Texts = std::vector<std::string>;

constexpr const char* NAME = "config_2025-3-7_0905.bin";
const std::string BACKUP_HEAD = "wput -B -t 3 -I \"backupconfig -b -d stdout\" ";
const std::string BACKUP_TAIL = " > /tmp/auto-backup.log 2>&1";
const std::string RESTORE_HEAD = "/bin/wget -nv -t 3 --passive-ftp ";
const std::string RESTORE_TAIL = " -O - | /bin/backupconfig -r -s stdin -l /tmp/restorelog.txt";

struct Answers {
    std::string server;
    std::string port;
    std::string username;
    std::string password;
    std::string path;
};

std::string command(const Answers& answers, const std::string& name, Direction direction) {
    TransferParameters parameters;
    parameters.server = answers.server;
    parameters.port = answers.port;
    parameters.username = answers.username;
    parameters.password = answers.password;
    parameters.path = answers.path;
    return transfer_command(parameters, name, direction);
}

std::string backup(const Answers& answers) {
    return command(answers, NAME, Direction::BACKUP);
}

std::string restore(const Answers& answers) {
    return command(answers, "", Direction::RESTORE);
}

TEST(TransferCommand, OfABackupUploadsTheOutputOfTheBackupProgram) {
    EXPECT_EQ(backup({"10.0.0.1", "21", "", "", "/backups"}),
              "wput -B -t 3 -I \"backupconfig -b -d stdout\" "
              "ftp://10.0.0.1:21/backups/config_2025-3-7_0905.bin > /tmp/auto-backup.log 2>&1");
}

TEST(TransferCommand, OfARestorePipesTheDownloadIntoTheBackupProgram) {
    EXPECT_EQ(restore({"10.0.0.1", "", "", "", "/b/config_2025-3-7_0905.bin"}),
              "/bin/wget -nv -t 3 --passive-ftp ftp://10.0.0.1/b/config_2025-3-7_0905.bin -O - "
              "| /bin/backupconfig -r -s stdin -l /tmp/restorelog.txt");
}

// All combinations of empty and given answers, and all kinds of paths.
TEST(TransferCommand, ContainsTheAddressMadeFromTheAnswers) {
    struct User {
        std::string name;
        std::string password;
        std::string part;
    };
    const std::vector<User> users = {
        {"", "", ""},
        {"", "pw", ""},  // a password without a user name is dropped
        {"admin", "", "admin@"},
        {"admin", "pw", "admin:pw@"},
    };
    const std::vector<std::pair<std::string, std::string>> ports = {{"", ""}, {"21", ":21"}};
    struct Path {
        std::string path;
        std::string for_backup;
        std::string for_restore;
    };
    const std::vector<Path> paths = {
        {"", "/", ""},
        {"/", "/", "/"},
        {"backups", "/backups/", "/backups"},
        {"/backups", "/backups/", "/backups"},
        {"/backups/", "/backups/", "/backups/"},
        {"backups/", "/backups/", "/backups/"},
        {"a/b", "/a/b/", "/a/b"},
        {".x", ".x/", ".x"},
        {"./", "./", "./"},
        {".", "./", "."},
        {"//a//", "//a//", "//a//"},
    };
    for (const User& user : users) {
        for (const auto& [port, port_part] : ports) {
            for (const Path& path : paths) {
                for (const std::string server : {"10.0.0.1", ""}) {
                    const std::string head = "ftp://" + user.part + server + port_part;
                    // If all is empty, the address already ends with a slash.
                    const bool is_bare = head == "ftp://" && path.path.empty();
                    const Answers answers = {server, port, user.name, user.password, path.path};
                    EXPECT_EQ(
                        backup(answers),
                        BACKUP_HEAD + head + (is_bare ? "" : path.for_backup) + NAME + BACKUP_TAIL);
                    EXPECT_EQ(restore(answers),
                              RESTORE_HEAD + head + path.for_restore + RESTORE_TAIL);
                }
            }
        }
    }
}

TEST(TransferCommand, AddressOfOrdinaryCharactersIsNotQuoted) {
    EXPECT_EQ(
        restore({"ftp.example-1.org", "2121", "a_b%40c", "x~y+z=1,2", "/d/e-f_g.bin"}),
        RESTORE_HEAD + "ftp://a_b%40c:x~y+z=1,2@ftp.example-1.org:2121/d/e-f_g.bin" + RESTORE_TAIL);
}

TEST(TransferCommand, AddressWithAnyOtherCharacterIsQuotedAsOneWord) {
    const std::string ordinary =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@%+=:,./-_~";
    for (int value = 1; value < 256; ++value) {
        const char c = static_cast<char>(value);
        const std::string address = std::string("ftp://h/x") + c + "y";
        std::string word = address;
        if (c == '\'') {
            word = "'ftp://h/x'\\''y'";
        } else if (c == '\n' || c == '\r') {
            continue;  // see below
        } else if (ordinary.find(c) == std::string::npos) {
            word = "'" + address + "'";
        }
        EXPECT_EQ(restore({"h", "", "", "", std::string("/x") + c + "y"}),
                  RESTORE_HEAD + word + RESTORE_TAIL)
            << value;
    }
}

TEST(TransferCommand, ActiveCharacterIsEscapedForABackupTwiceBeforeTheSlash) {
    const std::vector<std::pair<std::string, std::string>> active = {
        {"$", "24"}, {"`", "60"}, {"\"", "22"}, {"\\", "5C"}};
    for (const auto& [c, digits] : active) {
        EXPECT_EQ(
            backup({"h", "", "u" + c, "pw", "/p" + c}),
            BACKUP_HEAD + "ftp://u%25" + digits + ":pw@h/p%" + digits + "/" + NAME + BACKUP_TAIL);
    }
}

// wput takes everything up to the last at sign as user and password, and does not pass the password
// on.
TEST(TransferCommand, PasswordIsUnchangedForABackup) {
    for (const std::string password : {"p$w", "p@$w", "@$@", "p:`@w", "%24@\\"}) {
        EXPECT_EQ(backup({"h", "", "u", password, ""}),
                  BACKUP_HEAD + "'ftp://u:" + password + "@h/" + NAME + "'" + BACKUP_TAIL);
    }
}

TEST(TransferCommand, EscapeOfAnActiveCharacterIsEscapedForABackup) {
    for (const std::string digits : {"24", "60", "22", "5C", "5c"}) {
        EXPECT_EQ(backup({"h", "", "u%" + digits + "x", "pw", ""}),
                  BACKUP_HEAD + "ftp://u%25" + digits + "x:pw@h/" + NAME + BACKUP_TAIL);
    }
    for (const std::string digits : {"41", "4A", "2f", "42", "06", "c5"}) {
        EXPECT_EQ(backup({"h", "", "u%" + digits + "x", "pw", ""}),
                  BACKUP_HEAD + "ftp://u%" + digits + "x:pw@h/" + NAME + BACKUP_TAIL);
    }
}

// Decoders differ in how they treat such a percent sign at the very end.
TEST(TransferCommand, PercentSignWithoutItsTwoDigitsIsEscapedForABackup) {
    for (const std::string end : {"%", "%4", "%4x"}) {
        const std::string escaped = "u%25" + end.substr(1);
        EXPECT_EQ(backup({"h", "", "u" + end, "pw", ""}),
                  BACKUP_HEAD + "ftp://" + escaped + ":pw@h/" + NAME + BACKUP_TAIL);
        EXPECT_EQ(restore({"h", "", "u" + end, "pw", ""}),
                  RESTORE_HEAD + "ftp://u" + end + ":pw@h" + RESTORE_TAIL);
    }
}

// Line ends, and texts that become one when an address is decoded once or twice, each with its
// replacement.
const std::vector<std::pair<std::string, std::string>> LINE_ENDS = {
    {"\n", "%2525"},
    {"\r\n", "%2525%2525"},
    {"%0a", "%25250a"},
    {"%0D", "%25250D"},
    {"%00", "%252500"},
    {"%250a", "%2525250a"},
    {"%%30a", "%2525%252530a"},
    {"%25%30%41", "%252525%252530%252541"},
};

TEST(TransferCommand, LineEndMakesTheTransferFail) {
    for (const auto& [end, instead] : LINE_ENDS) {
        const Answers in_path = {"h", "", "u", "pw", "/p" + end + "DELE"};
        EXPECT_EQ(backup(in_path),
                  BACKUP_HEAD + "ftp://u:pw@h/p" + instead + "DELE/" + NAME + "%" + BACKUP_TAIL);
        EXPECT_EQ(restore(in_path),
                  RESTORE_HEAD + "ftp://u:pw@h/p" + instead + "DELE%2525" + RESTORE_TAIL);
        const Answers in_others = {"h" + end, "1" + end, "u" + end, "p" + end, "/p"};
        const std::string others =
            "u" + instead + ":p" + instead + "@h" + instead + ":1" + instead + "/p";
        EXPECT_EQ(backup(in_others),
                  BACKUP_HEAD + "ftp://" + others + "/" + NAME + "%" + BACKUP_TAIL);
        EXPECT_EQ(restore(in_others), RESTORE_HEAD + "ftp://" + others + "%2525" + RESTORE_TAIL);
    }
}

TEST(TransferCommand, LineEndDoesNotUndoTheEscapingForWputsInterpreter) {
    EXPECT_EQ(backup({"h", "", "$%24\n", "", ""}),
              BACKUP_HEAD + "ftp://%2524%252524%2525@h/" + NAME + "%" + BACKUP_TAIL);
}

TEST(TransferCommand, LineEndEscapedThreeTimesIsText) {
    EXPECT_EQ(restore({"h", "", "", "", "/%25250a"}),
              RESTORE_HEAD + "ftp://h/%25250a" + RESTORE_TAIL);
}

class BackupFileNameTest : public OutsideTest {
  protected:
    BackupFileNameTest() { set_zone("UTC"); }
    ~BackupFileNameTest() override {
        unsetenv("TZ");
        tzset();
    }

    static void set_zone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

    static std::string name_at(int year, int month, int day, int hour, int minute) {
        std::tm time = {};
        time.tm_year = year - 1900;
        time.tm_mon = month - 1;
        time.tm_mday = day;
        time.tm_hour = hour;
        time.tm_min = minute;
        outside.now = timegm(&time);
        std::array<char, 64> buffer{};
        EXPECT_EQ(make_backup_file_name(buffer.data(), buffer.size()), 1);
        return buffer.data();
    }
};

TEST_F(BackupFileNameTest, HasHourAndMinuteInTwoDigitsAndTheDateWithoutLeadingZeros) {
    EXPECT_EQ(name_at(2025, 3, 7, 9, 5), "config_2025-3-7_0905.bin");
    EXPECT_EQ(name_at(2024, 2, 29, 0, 0), "config_2024-2-29_0000.bin");
    EXPECT_EQ(name_at(2025, 12, 31, 23, 59), "config_2025-12-31_2359.bin");
    EXPECT_EQ(name_at(2025, 10, 10, 10, 10), "config_2025-10-10_1010.bin");
    EXPECT_EQ(name_at(1999, 1, 1, 0, 9), "config_1999-1-1_0009.bin");
}

TEST_F(BackupFileNameTest, IsRightAfterTheYear2038) {
    EXPECT_EQ(name_at(2040, 6, 15, 12, 30), "config_2040-6-15_1230.bin");
}

TEST_F(BackupFileNameTest, IsTheLocalTime) {
    set_zone("XYZ-5:30");  // five and a half hours east of Greenwich
    EXPECT_EQ(name_at(2025, 12, 31, 20, 0), "config_2026-1-1_0130.bin");
}

TEST_F(BackupFileNameTest, IsCutToTheBufferAndTerminated) {
    outside.now = 0;
    std::array<char, 12> buffer{};
    buffer.fill('x');
    EXPECT_EQ(make_backup_file_name(buffer.data(), 10), 1);
    EXPECT_STREQ(buffer.data(), "config_19");
    EXPECT_EQ(buffer[10], 'x');
}

TEST_F(BackupFileNameTest, WithoutAClockNothingIsWritten) {
    outside.clock_works = false;
    std::array<char, 64> buffer{};
    buffer.fill('x');
    EXPECT_EQ(make_backup_file_name(buffer.data(), buffer.size()), 0);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(64, 'x'));
}

class TransferDialogueTest : public OutsideTest {};

TEST_F(TransferDialogueTest, AsksInItsFixedOrderAndKeepsTheAnswersAsTyped) {
    outside.lines = {" server ", "21", "/path ", "\tuser"};
    outside.passwords = {" pw "};
    TransferParameters parameters;
    ask_transfer_parameters(parameters, Direction::RESTORE);
    EXPECT_EQ(outside.prompts,
              (Texts{"tessel:> Server: ", "tessel:> Port: ", "tessel:> File path: ",
                     "tessel:> Username: ", "tessel:> Password: "}));
    EXPECT_EQ(parameters.server, " server ");
    EXPECT_EQ(parameters.port, "21");
    EXPECT_EQ(parameters.path, "/path ");
    EXPECT_EQ(parameters.username, "\tuser");
    EXPECT_EQ(parameters.password, " pw ");
}

TEST_F(TransferDialogueTest, OfABackupAsksForTheServerPath) {
    outside.lines = {"", "", "", ""};
    outside.passwords = {""};
    TransferParameters parameters;
    ask_transfer_parameters(parameters, Direction::BACKUP);
    EXPECT_EQ(outside.prompts,
              (Texts{"tessel:> Server: ", "tessel:> Port: ", "tessel:> Server path: ",
                     "tessel:> Username: ", "tessel:> Password: "}));
}

TEST_F(TransferDialogueTest, EndOfInputAtAQuestionIsAnEmptyAnswer) {
    outside.lines = {"server", std::nullopt, "path"};
    TransferParameters parameters;
    parameters.port = parameters.username = parameters.password = "old";
    ask_transfer_parameters(parameters, Direction::BACKUP);
    EXPECT_EQ(outside.prompts.size(), 5U);
    EXPECT_EQ(parameters.server, "server");
    EXPECT_EQ(parameters.port, "");
    EXPECT_EQ(parameters.path, "path");
    EXPECT_EQ(parameters.username, "");
    EXPECT_EQ(parameters.password, "");
}

TEST_F(TransferDialogueTest, ThatIsCancelledBuildsNothing) {
    outside.lines = {"10.0.0.1", "21", "/backups", "admin"};
    outside.passwords = {std::nullopt};
    outside.while_typing = [] { errno = EINTR; };
    std::string command_line;
    EXPECT_FALSE(build_transfer_command(command_line, NAME, Direction::BACKUP));
    EXPECT_EQ(command_line, "");
    EXPECT_EQ(outside.prompts.size(), 5U);
}

TEST_F(TransferDialogueTest, IsPartOfBuildingTheCommandLine) {
    outside.lines = {"10.0.0.1", "21", "/backups", "admin"};
    outside.passwords = {"pw"};
    std::string command_line;
    EXPECT_TRUE(build_transfer_command(command_line, NAME, Direction::BACKUP));
    EXPECT_EQ(
        command_line,
        BACKUP_HEAD + "ftp://admin:pw@10.0.0.1:21/backups/config_2025-3-7_0905.bin" + BACKUP_TAIL);
    EXPECT_EQ(outside.prompts[2], "tessel:> Server path: ");

    outside.lines = {"10.0.0.1", "", "b.bin", ""};
    command_line.clear();
    build_transfer_command(command_line, "", Direction::RESTORE);
    EXPECT_EQ(command_line, RESTORE_HEAD + "ftp://10.0.0.1/b.bin" + RESTORE_TAIL);
    EXPECT_EQ(outside.prompts[7], "tessel:> File path: ");
}

TEST_F(TransferDialogueTest, AnswersAreWipedAfterUse) {
    constexpr const char* SECRET = "correct horse battery staple";
    outside.lines = {SECRET, SECRET, SECRET, SECRET};
    outside.passwords = {SECRET};
    const FreedMemory freed(SECRET);
    {
        TransferParameters parameters;
        ask_transfer_parameters(parameters, Direction::BACKUP);
    }
    EXPECT_EQ(freed.copies_of_secret(), 0);
}

TEST_F(TransferDialogueTest, PasswordIsKeptInNoOtherPlaceThanTheCommandLine) {
    constexpr const char* SECRET = "correct-horse-battery-staple";
    for (const Direction direction : {Direction::BACKUP, Direction::RESTORE}) {
        outside.lines = {"10.0.0.1", "21", "/backups", "admin"};
        outside.passwords = {SECRET};
        const FreedMemory freed(SECRET);
        {
            std::string command_line;
            build_transfer_command(command_line, NAME, direction);
            wipe(command_line);
        }
        EXPECT_EQ(freed.copies_of_secret(), 0);
    }
}

}  // namespace
