// The resources built into Clipstock.exe: its manifest, its icon and its version.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// The program under test, loaded as data (CLIPSTOCK_EXE: a Windows path, or a path of this
// machine's file system, which Wine shows as drive Z:).
class ProgramTest : public ::testing::Test {
 protected:
  // An unset or empty variable comes back as an empty string, which SetUp() turns into a failure.
  // As an example, /build/Clipstock.exe becomes Z:\build\Clipstock.exe, while a Windows path keeps
  // its drive and has just its slashes turned.
  static std::wstring ProgramPath() {
    const char* path = std::getenv("CLIPSTOCK_EXE");
    if (path == nullptr) return L"";
    // Each char is widened by itself with no code page conversion, so the path is expected to be
    // plain ASCII.
    std::wstring wide(path, path + std::char_traits<char>::length(path));
    if (!wide.empty() && wide.front() == L'/') wide = L"Z:" + wide;
    for (wchar_t& c : wide)
      if (c == L'/') c = L'\\';
    return wide;
  }
  void SetUp() override {
    path_ = ProgramPath();
    ASSERT_FALSE(path_.empty()) << "CLIPSTOCK_EXE names no program";
    // Neither flag runs the program's entry point or resolves its imports; the handle serves for
    // looking up resources.
    module_ = LoadLibraryExW(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot load the program, error " << GetLastError();
  }
  void TearDown() override {
    // GoogleTest calls TearDown() even when an assertion in SetUp() has failed, so the module may
    // still be null here.
    if (module_ != nullptr) FreeLibrary(module_);
  }
  // Copies the resource's bytes out of the module, zero bytes included. A resource that is not
  // found gives an empty string, so callers check the size before they read.
  std::string Resource(const wchar_t* type, const wchar_t* name) const {
    HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr) return {};
    // The pointer leads into the loaded module and has nothing to unlock or free; it is valid
    // until FreeLibrary().
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module_, found)));
    return {bytes, SizeofResource(module_, found)};
  }

  std::wstring path_;
  HMODULE module_ = nullptr;
};

TEST_F(ProgramTest, TheManifestDeclaresDpiAwarenessCommonControlsInvokerLevelAndEverySystemItRunsOn) {
  const std::string manifest = Resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(manifest.empty());
  // These are matched as plain substrings, so spacing, quotes and attribute order in the manifest
  // count. The leading ">" makes an element's whole value match, not just its end. Newer systems
  // read dpiAwareness, older ones dpiAware, so both are required.
  const std::string declarations[] = {
      ">PerMonitorV2, PerMonitor</dpiAwareness>",
      ">true/pm</dpiAware>",
      R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
      R"(requestedExecutionLevel level="asInvoker")",
      // Windows 7, 8, 8.1, and 10 and 11
      R"(<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>)",
      R"(<supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>)",
      R"(<supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>)",
      R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",
  };
  for (const std::string& declaration : declarations)
    EXPECT_NE(manifest.find(declaration), std::string::npos) << declaration << "\nin\n" << manifest;
}

#pragma pack(push, 2)
// The packing of 2 gives the stored layout: an entry of 14 bytes, where natural alignment would
// pad it to 16.
struct IconDirectoryEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
// The header takes 6 bytes and the first entry follows at once; without the packing it would start
// at offset 8 and each of its fields would be read from the wrong place.
struct IconDirectory {
  WORD reserved, type, count;
  IconDirectoryEntry entries[1];
};
#pragma pack(pop)

TEST_F(ProgramTest, TheIconIsOne128PixelPicture) {
  const std::string group = Resource(RT_GROUP_ICON, L"MAINICON");
  // Guards the cast below: 6 bytes of header and 14 of the first entry must be there before either
  // is read.
  ASSERT_GE(group.size(), sizeof(IconDirectory));
  const auto& directory = *reinterpret_cast<const IconDirectory*>(group.data());
  ASSERT_EQ(directory.count, 1);
  EXPECT_EQ(directory.entries[0].width, 128);
  EXPECT_EQ(directory.entries[0].height, 128);
  // The group holds no pixels; its entry gives the number under which the picture is stored as a
  // resource of its own.
  const std::string image = Resource(RT_ICON, MAKEINTRESOURCEW(directory.entries[0].id));
  // A PNG file opens with one non-text byte and then the letters, hence offset 1. If the picture
  // is missing the string is empty and substr() throws, which also fails the test.
  EXPECT_EQ(image.substr(1, 3), "PNG") << "the picture is stored as PNG";
}

TEST_F(ProgramTest, TheVersionResourceNamesTheProgramAndItsVersion) {
  DWORD ignored = 0;
  // The size is 0 when there is no version resource. The string is the buffer that the queries
  // below point into, so it must outlive `fixed` and `name`.
  std::string info(GetFileVersionInfoSizeW(path_.c_str(), &ignored), '\0');
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(GetFileVersionInfoW(path_.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // The major number is the high word and the minor the low one: 1.2 would be stored as
  // 0x00010002.
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), CLIPSTOCK_VERSION_MAJOR);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), CLIPSTOCK_VERSION_MINOR);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  wchar_t* name = nullptr;
  // The block's name is language and code page in hexadecimal: 0804 for simplified Chinese and
  // 04B0 for 1200, the pair the Translation test below expects.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\080404B0\\OriginalFilename",
                             reinterpret_cast<void**>(&name), &length));
  EXPECT_STREQ(name, L"Clipstock.exe");
}

// Every language each resource of `type` is stored in.
std::vector<WORD> LanguagesOf(HMODULE module, const wchar_t* type) {
  std::vector<WORD> languages;
  // The callbacks are plain function pointers and cannot capture, so the vector's address travels
  // through the LONG_PTR argument of both enumerations. A resource stored in two languages adds
  // two entries, and a type with no resources leaves the vector empty.
  EnumResourceNamesW(
      module, type,
      [](HMODULE m, LPCWSTR resourceType, LPWSTR name, LONG_PTR found) -> BOOL {
        return EnumResourceLanguagesW(
            m, resourceType, name,
            [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR into) -> BOOL {
              reinterpret_cast<std::vector<WORD>*>(into)->push_back(language);
              return TRUE;
            },
            found);
      },
      reinterpret_cast<LONG_PTR>(&languages));
  return languages;
}

TEST_F(ProgramTest, EveryResourceIsInTheVersionBlocksLanguage) {
  struct Translation {
    WORD language;
    WORD codePage;
  }* translation = nullptr;
  DWORD ignored = 0;
  std::string info(GetFileVersionInfoSizeW(path_.c_str(), &ignored), '\0');
  ASSERT_TRUE(GetFileVersionInfoW(path_.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  UINT length = 0;
  ASSERT_TRUE(
      VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
  // The value is an array of such pairs; a length of 4 bytes means that there is exactly one.
  ASSERT_EQ(length, sizeof *translation);
  EXPECT_EQ(translation->language, MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
  EXPECT_EQ(translation->codePage, 1200);

  const std::pair<const wchar_t*, const char*> types[] = {
      {RT_ICON, "icon"}, {RT_GROUP_ICON, "icon group"}, {RT_VERSION, "version"}, {RT_MANIFEST, "manifest"}};
  for (const auto& [type, name] : types) {
    SCOPED_TRACE(name);
    const std::vector<WORD> languages = LanguagesOf(module_, type);
    // Without this check a type that is missing altogether would pass, as the loop below would
    // have nothing to compare.
    ASSERT_FALSE(languages.empty());
    for (WORD language : languages) EXPECT_EQ(language, translation->language);
  }
}

}  // namespace
