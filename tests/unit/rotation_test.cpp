#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "key_file.h"
#include "rotation.h"
#include "support/runner.h"

namespace {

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
        EXPECT_FALSE(backup_path_for(key_file, 7).empty()) << key_file;
    }
}

TEST(BackupKeyFile, CopiesTheBytesToANewFile) {
    test_support::TempDir dir;
    const std::string key_file = dir / "session.secret";
    test_support::write_file(key_file, "  whatever bytes\n\n", 0644);
    const BackupOutcome outcome = backup_key_file(key_file);
    const auto* made = std::get_if<BackupMade>(&outcome);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->path.rfind(key_file + ".bak-", 0), 0u) << made->path;
    EXPECT_EQ(test_support::read_file(made->path), "  whatever bytes\n\n");
    EXPECT_EQ(test_support::file_mode(made->path), 0600);
}

TEST(BackupKeyFile, MissingKeyFileMeansNoBackup) {
    test_support::TempDir dir;
    EXPECT_TRUE(std::holds_alternative<NoBackup>(backup_key_file(dir / "gone")));
    EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{});
}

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

TEST(BackupKeyFile, HoldsTheKeyFileLockedForTheNewKey) {
    test_support::TempDir dir;
    test_support::write_file(dir / "target", "old old old", 0644);
    ASSERT_EQ(::symlink("target", (dir / "link").c_str()), 0);
    BackupOutcome outcome = backup_key_file(dir / "link");
    auto* made = std::get_if<BackupMade>(&outcome);
    ASSERT_NE(made, nullptr);

    // While this run holds it, another cannot back it up, and so cannot write it either.
    const BackupOutcome second = backup_key_file(dir / "link");
    const auto* refused = std::get_if<os::IoError>(&second);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->text(), "Resource temporarily unavailable (os error 11)");

    // The new key goes over the whole old content of the file the link names; its mode stays.
    (void)mint_vote_key(dir / "link", made->key_file);
    EXPECT_EQ(test_support::read_file(dir / "target").size(), 67u);
    EXPECT_EQ(test_support::file_mode(dir / "target"), 0644);
    EXPECT_EQ(test_support::read_file(made->path), "old old old");
    EXPECT_EQ(test_support::list_dir(dir.path()).size(), 3u);
}

}  // namespace
