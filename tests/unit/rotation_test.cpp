/*
 * Tests the file steps of key rotation: naming a backup, copying the key file to it, writing
 * secret files under two modes, and minting a new key over a backed-up file. The locked() helper
 * opens and locks the key file first, and that same File is handed to backup_key_file. It is then
 * moved into mint_over_backed_up_key, which writes the new key and lets the lock go. Each test
 * works in its own TempDir.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "key_file.h"
#include "rotation.h"
#include "support/runner.h"

namespace {

// The backup name is the key file's directory and name from split_path joined again, then ".bak-"
// and the given number. So "//." drops out of the directory, ".//session.secret" becomes
// "./session.secret", a bare name gets no directory, and spaces in a name are kept.
TEST(BackupPath, IsTheDatedNameInTheKeyFilesDirectory) {
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/velmorant/session.secret", "/opt/velmorant/session.secret.bak-1767225600"},
        {"session.secret", "session.secret.bak-1767225600"},
        {"./session.secret", "./session.secret.bak-1767225600"},
        {"../session.secret", "../session.secret.bak-1767225600"},
        {"/opt/velmorant//./session.secret", "/opt/velmorant/session.secret.bak-1767225600"},
        {"/session.secret", "/session.secret.bak-1767225600"},
        {"a/./b/session.secret", "a/./b/session.secret.bak-1767225600"},
        {".//session.secret", "./session.secret.bak-1767225600"},
        {"dir/ spaced name ", "dir/ spaced name .bak-1767225600"},
    };
    for (const auto& [key_file, backup] : cases) {
        EXPECT_EQ(backup_path_for(key_file, 1767225600), backup) << key_file;
    }
    EXPECT_EQ(backup_path_for("session.secret", 0), "session.secret.bak-0");
}

TEST(BackupPath, PathsThatNameNoFileStillGiveSomePath) {
    // These always name a directory on the rotation road, whose read fails first; the name
    // formed for them only has to be harmless.
    for (const char* key_file : {"/", ".", "..", "dir/", "dir/.", "dir/.."}) {
        // Only a non-empty result is required here.
        EXPECT_FALSE(backup_path_for(key_file, 7).empty()) << key_file;
    }
}

// The key file open and locked, as the rotation road hands it to the backup and the new key.
os::File locked(const std::string& path) {
    // open_to_rewrite yields either a File or an IoError; an error is thrown with its text, since
    // no test can go on without the file.
    auto opened = os::File::open_to_rewrite(path);
    if (const auto* error = std::get_if<os::IoError>(&opened)) {
        throw std::runtime_error("cannot open " + path + ": " + error->text());
    }
    os::File file = std::move(std::get<os::File>(opened));
    // lock() returns an error only on failure, so no value means the lock is held; the returned
    // File keeps holding it.
    EXPECT_FALSE(file.lock().has_value());
    return file;
}

// The backup gets the key file's bytes exactly, leading spaces and blank lines included, and mode
// 0600 although the source is 0644.
TEST(BackupKeyFile, CopiesTheBytesToANewFile) {
    test_support::TempDir dir;
    const std::string key_file = dir / "session.secret";
    test_support::write_file(key_file, "  whatever bytes\n\n", 0644);
    os::File key = locked(key_file);
    const auto backup = backup_key_file(key_file, key);
    const auto* path = std::get_if<std::string>(&backup);
    ASSERT_NE(path, nullptr);
    // rfind from position 0 can only return 0 or npos, so this checks that the path starts with
    // key_file plus ".bak-".
    EXPECT_EQ(path->rfind(key_file + ".bak-", 0), 0u) << *path;
    EXPECT_EQ(test_support::read_file(*path), "  whatever bytes\n\n");
    EXPECT_EQ(test_support::file_mode(*path), 0600);
}

// new_only refuses a regular file and a dangling symlink alike with the "File exists" text. It
// leaves the old content, and it never creates the file the link points to.
TEST(WriteSecretFile, NewOnlyNeverTouchesWhatIsThere) {
    test_support::TempDir dir;
    test_support::write_file(dir / "existing", "old");
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    for (const char* name : {"existing", "dangling"}) {
        const auto failed = write_secret_file(dir / name, "new", WriteMode::new_only);
        ASSERT_TRUE(failed.has_value()) << name;
        EXPECT_EQ(failed->text(), "File exists (os error 17)");
    }
    EXPECT_EQ(test_support::read_file(dir / "existing"), "old");
    EXPECT_FALSE(test_support::exists(dir / "nowhere"));
}

// fill_empty refuses a file that holds bytes, but it writes to an empty file, to a missing name
// and through a dangling link. Writing through the link creates its target with mode 0600.
TEST(WriteSecretFile, FillEmptyFillsOnlyWhatHoldsNothing) {
    test_support::TempDir dir;
    test_support::write_file(dir / "holds-a-key", "old");
    test_support::write_file(dir / "empty", "");
    ASSERT_EQ(::symlink("target", (dir / "dangling").c_str()), 0);

    const auto refused = write_secret_file(dir / "holds-a-key", "new", WriteMode::fill_empty);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->text(), "File exists (os error 17)");
    EXPECT_EQ(test_support::read_file(dir / "holds-a-key"), "old");

    for (const char* name : {"empty", "dangling", "missing"}) {
        EXPECT_FALSE(write_secret_file(dir / name, "new", WriteMode::fill_empty).has_value())
            << name;
        EXPECT_EQ(test_support::read_file(dir / name), "new") << name;
    }
    EXPECT_EQ(test_support::file_mode(dir / "target"), 0600);
}

TEST(MintOverBackedUpKey, ReplacesTheWholeFileAndThenLetsTheLockGo) {
    test_support::TempDir dir;
    test_support::write_file(dir / "target", "old old old old old old old old old old", 0644);
    ASSERT_EQ(::symlink("target", (dir / "link").c_str()), 0);
    // The lock is taken through the symlink, so it lands on the target file.
    os::File key = locked(dir / "link");
    const auto backup = backup_key_file(dir / "link", key);
    const auto* path = std::get_if<std::string>(&backup);
    ASSERT_NE(path, nullptr);

    // While this run holds it, another cannot lock it, and so cannot back it up or write it.
    auto other = os::File::open_to_rewrite(dir / "link");
    ASSERT_TRUE(std::holds_alternative<os::File>(other));
    // A second handle to the same file cannot take the lock while the first one holds it.
    const auto refused = std::get<os::File>(other).lock();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->text(), "Resource temporarily unavailable (os error 11)");

    // The new key goes over the whole old content of the file the link names; its mode stays.
    (void)mint_over_backed_up_key(dir / "link", std::move(key));
    // The target is read back at 67 bytes and keeps its 0644 mode, because it was written through
    // the link, not replaced.
    EXPECT_EQ(test_support::read_file(dir / "target").size(), 67u);
    EXPECT_EQ(test_support::file_mode(dir / "target"), 0644);
    EXPECT_EQ(test_support::read_file(*path), "old old old old old old old old old old");
    // Three entries: target, link and backup; no other file is left behind in the directory.
    EXPECT_EQ(test_support::list_dir(dir.path()).size(), 3u);
    // Once mint_over_backed_up_key has returned, the other handle can take the lock.
    EXPECT_FALSE(std::get<os::File>(other).lock().has_value());
}

}  // namespace
