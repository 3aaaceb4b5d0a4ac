/*
 * Checks the keys file from creation to refusal: WriteKeysFile fills in what is absent, Load reads
 * the file and checks its mode, and Require returns a value or ends the program with exit code 3.
 * KeyStore() gives access to state shared across calls, so the tests name the file with
 * SetFileName or call Load again after changing it. The cases that end the program run through
 * EXPECT_EXIT, in a child process, and leave the test process running.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "TempDir.h"
#include "TestKeys.h"
#include "base/FileUtils.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"
#include "base/TextUtils.h"
#include "config/IniFile.h"

TEST(KeyStore, CreatedWithFormsAndKeptOnRewrite) {
  TempDir dir;
  const std::string path = InstallTestKeys(dir.path());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask keeps only the permission bits, since st_mode also holds the file type.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  struct Form {
    const char* key;
    size_t length;
  };
  const Form forms[] = {{Keys::CipherIV, 32},         {Keys::ClientKeyText, 181},         {Keys::RouterKeyText, 144},
                        {Keys::PresenceKeyText, 144}, {Keys::DirectoryLoginKeyText, 78},  {Keys::ConsoleLoginKeyText, 68},
                        {Keys::DbIniKeyText, 65},     {Keys::MailAccessCode, 5},          {Keys::TelephonyKeyText, 38},
                        {Keys::UpdateKeyText, 144},   {Keys::RelayServerBindKeyText, 72}, {Keys::MsnKeyText, 72}};
  // Only the lengths are compared here, because the values of most of these keys are not fixed by
  // the test; f.key names the failing entry.
  for (const auto& f : forms) EXPECT_EQ(KeyStore().Require(f.key).size(), f.length) << f.key;
  EXPECT_EQ(KeyStore().Require(Keys::MailAccessCode), "80917");
  EXPECT_EQ(KeyStore().Require(Keys::TelephonyKeyText), "{7A2F0C95-E3D1-4B68-9C07-5E1A84D3B62F}");
  EXPECT_EQ(KeyStore().Require(Keys::DbDefaultPassword), "tqk$%^");
  EXPECT_NE(KeyStore().Require(Keys::RouterKeyText), KeyStore().Require(Keys::PresenceKeyText));
  // The cipher uses the configured IV.
  EXPECT_EQ(DecryptString(EncryptString("x", "k"), "k"), "x");
  // A second write adds nothing and changes nothing.
  const std::string iv = KeyStore().Require(Keys::CipherIV);
  // Keeping the IV matters because text enciphered under the old one could not be deciphered with
  // a new one.
  ASSERT_TRUE(WriteKeysFile(path));
  // Without a reload the comparison would only see the values already in memory, not what the
  // second write left on disk.
  KeyStore().Load();
  EXPECT_EQ(KeyStore().Require(Keys::CipherIV), iv);
  // A missing key is added, the others kept.
  IniStore::Update(path, [](TIniFile& ini) { ini.Erase("Keys", Keys::ClientKeyText); });
  // With ClientKeyText erased, this write must restore that one entry at its full 181 characters
  // and leave CipherIV as it was.
  ASSERT_TRUE(WriteKeysFile(path));
  KeyStore().Load();
  EXPECT_EQ(KeyStore().Require(Keys::CipherIV), iv);
  EXPECT_EQ(KeyStore().Require(Keys::ClientKeyText).size(), 181u);
}

TEST(KeyStoreDeathTest, MissingFileOrKeyEndsTheProgram) {
  TempDir dir;
  EXPECT_EXIT(
      {
        KeyStore().SetFileName(dir.file("keys.ini"));
        KeyStore().Require(Keys::RouterKeyText);
      },
      ::testing::ExitedWithCode(3), "keys.ini lacks the key RouterKeyText");
  // This file has one valid key and, after the chmod, an accepted mode, so the exit can only come
  // from the absent RouterKeyText.
  SaveTextFileUtf8(dir.file("keys.ini"), "[Keys]\nCipherIV=00112233445566778899AABBCCDDEEFF\n", false);
  ::chmod(dir.file("keys.ini").c_str(), 0600);
  EXPECT_EXIT(
      {
        KeyStore().SetFileName(dir.file("keys.ini"));
        KeyStore().Require(Keys::RouterKeyText);
      },
      ::testing::ExitedWithCode(3), "RouterKeyText");
}

TEST(KeyStoreDeathTest, KeysReadableByGroupOrOthersAreRefused) {
  TempDir dir;
  const std::string path = dir.file("keys.ini");
  ASSERT_TRUE(WriteKeysFile(path));
  // Each mode grants something to group or others: 0640 only group reading, 0604 only reading by
  // others, and 0601 only execution, which is refused as well.
  for (mode_t mode : {0644, 0640, 0604, 0660, 0601}) {
    ::chmod(path.c_str(), mode);
    KeyStore().SetFileName(path);
    EXPECT_FALSE(KeyStore().Load()) << std::oct << mode;
    char shown[8];
    // Four octal digits give the form expected in the message, so mode 0644 is looked up as "mode
    // 0644".
    std::snprintf(shown, sizeof shown, "%04o", static_cast<unsigned>(mode));
    const std::string why = KeyStore().LoadError();
    EXPECT_NE(why.find(path), std::string::npos) << why;
    EXPECT_NE(why.find(std::string("mode ") + shown), std::string::npos) << why;
    EXPECT_NE(why.find("0600"), std::string::npos) << why;
    // Load only returns false and keeps its reason in LoadError; it is Require that ends the
    // program when the file was refused.
    EXPECT_EXIT(KeyStore().Require(Keys::CipherIV), ::testing::ExitedWithCode(3),
                "has mode .*it must be readable by its owner only");
  }
  // The owner alone, read-only included, is fine.
  for (mode_t mode : {0600, 0400}) {
    ::chmod(path.c_str(), mode);
    // Naming the file again before Load starts a new attempt, and LoadError must then be empty
    // despite the refusals before it.
    KeyStore().SetFileName(path);
    EXPECT_TRUE(KeyStore().Load()) << std::oct << mode;
    EXPECT_EQ(KeyStore().LoadError(), "");
    EXPECT_EQ(KeyStore().Require(Keys::CipherIV).size(), 32u);
  }
}
