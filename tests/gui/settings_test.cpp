// The settings file across runs: created fresh, written whole at every
// normal end (closing, the quit command, SIGTERM), read back at the next
// start, presets and start values.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "app/fox_settings.h"
#include "core/settings.h"
#include "gui_support.h"

namespace {

// Every key of the table with its type and fresh default, from a fresh state.
struct KeyList : vesk::SettingsStore {
  // Kind records which write call stored an entry, so expectFreshFile knows which typed read of
  // the file to compare it with.
  enum Kind { Real, Int, String, Colour };
  struct Entry {
    Kind kind;
    double real = 0;
    int integer = 0;
    std::string text;
    vesk::Colour colour = 0;
  };
  // Keyed by setting name, so a second write of the same key replaces the first and the map's size
  // counts distinct keys.
  std::map<std::string, Entry> entries;
  // has() sees only keys already written to this store, and every read ignores the key and returns
  // the caller's default, so any read made during writeSettings gets back the default it passed.
  bool has(const std::string& k) const override { return entries.count(k) != 0; }
  double readReal(const std::string&, double d) const override { return d; }
  int readInt(const std::string&, int d) const override { return d; }
  std::string readString(const std::string&, const std::string& d) const override { return d; }
  vesk::Colour readColour(const std::string&, vesk::Colour d) const override { return d; }
  // Each write stores a whole Entry with only the field of its kind set; the other fields stay
  // zero or empty.
  void writeReal(const std::string& k, double v) override { entries[k] = {Real, v, 0, "", 0}; }
  void writeInt(const std::string& k, int v) override { entries[k] = {Int, 0, v, "", 0}; }
  void writeString(const std::string& k, const std::string& v) override { entries[k] = {String, 0, 0, v}; }
  void writeColour(const std::string& k, vesk::Colour v) override { entries[k] = {Colour, 0, 0, "", v}; }
};

// Builds a default State and lets writeSettings record every key it writes, with its type and
// value; the result is the reference list that a written file is compared against.
KeyList freshKeys() {
  auto st = std::make_unique<vesk::State>();
  KeyList keys;
  vesk::writeSettings(*st, keys);
  return keys;
}

// Checks that the file holds every key with its fresh default and no start
// values or presets.
void expectFreshFile(const std::string& path) {
  FXSettings file;
  // Stops at a file that cannot be parsed and names its path.
  ASSERT_TRUE(file.parseFile(path.c_str(), true)) << path;
  const KeyList keys = freshKeys();
  // The reference list has exactly 65 keys, so a key added to or dropped from writeSettings must
  // also be matched here and in the section count below.
  ASSERT_EQ(keys.entries.size(), 65u);
  // Existence is asserted before each read, so the read defaults (-1, "?", 1) come back only when
  // the stored value itself equals them.
  for (const auto& [key, e] : keys.entries) {
    const char* k = key.c_str();
    ASSERT_TRUE(file.existingEntry("VESK", k)) << key;
    switch (e.kind) {
      case KeyList::Real: EXPECT_EQ(file.readRealEntry("VESK", k, -1), e.real) << key; break;
      case KeyList::Int: EXPECT_EQ(file.readIntEntry("VESK", k, -1), e.integer) << key; break;
      case KeyList::String: EXPECT_STREQ(file.readStringEntry("VESK", k, "?"), e.text.c_str()) << key; break;
      case KeyList::Colour: EXPECT_EQ(file.readColorEntry("VESK", k, 1), e.colour) << key; break;
    }
  }
  // A few fresh values are named outright, so they stay checked even if the reference list changes
  // along with the code under test.
  EXPECT_EQ(file.readRealEntry("VESK", "T2range1", -1), 80.0);
  EXPECT_EQ(file.readIntEntry("VESK", "LUT", -1), 1);
  EXPECT_EQ(file.readIntEntry("VESK", "odivop", -1), 1);
  EXPECT_EQ(file.readIntEntry("VESK", "quseg1", -1), 67);
  // Colours as the toolkit writes them: names where one fits.
  EXPECT_STREQ(file.readStringEntry("VESK", "color_region", ""), "Green");
  FXStringDict* section = file.find("VESK");
  ASSERT_NE(section, nullptr);
  // The table's keys and the window's two labels of "ラベルから領域".
  EXPECT_EQ(file.readIntEntry("VESK", "labelcart", -1), 2);
  EXPECT_EQ(file.readIntEntry("VESK", "labelbone", -1), 1);
  // 67 is the 65 keys of the list plus labelcart and labelbone; any extra key in the section, such
  // as a start value or a preset, raises the count.
  EXPECT_EQ(section->no(), 67);
  // Walks every used slot of the section; rfind(prefix, 0) returns 0 only when the key starts with
  // the prefix, so keys starting with "calcsv" or "pre" fail.
  for (FXint i = section->first(); i < section->size(); i = section->next(i)) {
    std::string key = section->key(i);
    EXPECT_NE(key.rfind("calcsv", 0), 0u) << key;
    EXPECT_NE(key.rfind("pre", 0), 0u) << key;
  }
}

// True only for a regular file; a missing path or a directory gives false, and because stat
// follows links, a link to a regular file counts.
bool isFile(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

}  // namespace

using SettingsFile = WindowTest;

TEST_F(SettingsFile, FreshStartCreatesTheFileAndClosingWritesEveryDefault) {
  open();
  // The file already exists after open() but is still empty.
  ASSERT_TRUE(isFile(settingsPath()));
  EXPECT_EQ(readFile(settingsPath()), "");  // written only at the end
  closeWindow();
  expectFreshFile(settingsPath());
  // No temporary file is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(homeDir()))
    EXPECT_EQ(entry.path().filename().string().rfind(".vesk.ini", 0), std::string::npos) << entry.path();
}

// run() must return 0 once the posted quit command ends the loop, with a second Poster aimed at no
// target; the window is then deleted by hand so the file is written before it is checked.
TEST_F(SettingsFile, QuitCommandEndsTheLoopAndTheWindowWritesTheFile) {
  ProbeWindow& win = open();
  Poster quit(gApp, &win, FXSEL(SEL_COMMAND, MyWindow::ID_QUIT), 50);
  Poster watchdog(gApp, nullptr, 0, 10000);
  EXPECT_EQ(gApp->run(), 0);
  delete w;  // what the application object's teardown does in the program
  w = nullptr;
  expectFreshFile(settingsPath());
}

// SIGTERM is raised before the loop starts; once the loop runs, the window must receive it as an
// SEL_IO_READ message with ID_QUIT and end the way the quit command does.
TEST_F(SettingsFile, SigtermInTheEventLoopQuitsThroughTheQuitCommand) {
  ProbeWindow& win = open();
  Poster watchdog(gApp, nullptr, 0, 10000);
  raise(SIGTERM);
  EXPECT_EQ(gApp->run(), 0);
  EXPECT_TRUE(win.got(SEL_IO_READ, MyWindow::ID_QUIT));
  delete w;
  w = nullptr;
  expectFreshFile(settingsPath());
}

TEST_F(SettingsFile, SigtermEndsTheProgramWithItsSettingsSaved) {
  // Runs the built program in a child with HOME set to a new temporary directory, so its settings
  // file is that directory's vesk.ini.
  const std::string binary = std::string(VESK_BINARY_DIR) + "/vesk2d";
  ASSERT_TRUE(isFile(binary)) << binary;
  char dir[] = "/tmp/vesk-term-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string home = dir, ini = home + "/vesk.ini";
  pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", dir, 1);
    execl(binary.c_str(), binary.c_str(), (char*)nullptr);
    // Reached only when execl fails; status 127 then fails the exit-status check below.
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  // Non-blocking wait that is true once the child has ended and its status is in status.
  auto childDone = [&] { return waitpid(pid, &status, WNOHANG) == pid; };
  bool started = false;
  // Polls up to 600 × 50 ms, 30 s in all, for the file the program creates at start.
  for (int i = 0; i < 600 && !started; ++i) {
    started = isFile(ini);
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // into the event loop
  kill(pid, SIGTERM);
  bool ended = false;
  // Allows up to another 30 s to end; after that the child is killed and reaped, so no process is
  // left behind when the asserts below fail.
  for (int i = 0; i < 600 && !ended; ++i) {
    ended = childDone();
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // The asserts come only after the child has been reaped, so a failed assert never leaves it
  // running.
  ASSERT_TRUE(started);
  ASSERT_TRUE(ended);
  // A normal exit with status 0, rather than death by the signal, shows that SIGTERM went through
  // the program's own quit path.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expectFreshFile(ini);
  // The error_code overload makes cleanup failures throw nothing.
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

TEST_F(SettingsFile, SecondStartReadsTheValuesBack) {
  {
    ProbeWindow& win = open();
    vesk::State& st = win.state();
    // Every value differs from its fresh default, so reading it back after a restart can only come
    // from the file.
    st.mapWindowHigh = 55.5;
    st.lutMode = 3;
    st.regionCountOption = 2;
    st.polygonColour = vesk::rgb(16, 32, 48);
    st.diffColours[4] = vesk::rgb(1, 2, 3);  // written at exit, read by the next constructor
    // A path with non-ASCII text and a space checks that strings survive writing and reading byte
    // for byte.
    st.analyzeFile = "/data/膝 1.hdr";
    closeWindow();
  }
  ProbeWindow& win = open();
  const vesk::State& st = win.state();
  EXPECT_EQ(st.mapWindowHigh, 55.5);
  EXPECT_EQ(st.lutMode, 3);
  EXPECT_EQ(st.regionCountOption, 2);
  EXPECT_EQ(st.polygonColour, vesk::rgb(16, 32, 48));
  EXPECT_EQ(st.diffColours[4], vesk::rgb(1, 2, 3));
  EXPECT_EQ(st.analyzeFile, "/data/膝 1.hdr");
  // The controls show the read values too: option 2 selects menu entry 2, and lutMode 3 checks the
  // "W>B" radio.
  EXPECT_EQ(win.controls().regionCountMenu->getCurrentNo(), 2);
  EXPECT_TRUE(withText<FXRadioButton>(&win, "W>B")->getCheck());
}

TEST_F(SettingsFile, MissingKeysOfAnExistingFileReadAsZero) {
  // The file has a VESK section with two keys, so it is not fresh; the keys it lacks read as 0
  // rather than as their fresh defaults.
  writeFile(settingsPath(), "[VESK]\nT2range0=20\nLUT=2\n");
  ProbeWindow& win = open();
  EXPECT_EQ(win.state().mapWindowHigh, 0.0);
  EXPECT_EQ(win.state().mapWindowLow, 20.0);
  EXPECT_EQ(win.state().lutMode, 2);
  EXPECT_EQ(win.state().polygonColour, 0u);
  // Keys the constructor reads itself keep their own defaults.
  EXPECT_EQ(win.state().diffSplit[1], 67);
  EXPECT_EQ(win.state().annotationColour, 0u);  // read again by readSettings with default 0
}

TEST_F(SettingsFile, AFileLeftEmptyByAKilledStartCountsAsFresh) {
  // Both an empty file and a file without a VESK section count as fresh: the State defaults stay
  // (80, 1), and closing writes the full fresh file.
  for (const std::string& content : {std::string(), std::string("# nothing yet\n[OTHER]\nkey=1\n")}) {
    removeSettingsFiles();
    writeFile(settingsPath(), content);
    ProbeWindow& win = open();
    EXPECT_EQ(win.state().mapWindowHigh, 80.0);
    EXPECT_EQ(win.state().lutMode, 1);
    closeWindow();
    expectFreshFile(settingsPath());
  }
}

TEST_F(SettingsFile, AFileThatIsNoSettingsFileLeavesTheDefaultsAndIsKept) {
  // The length of 18 keeps the embedded zero bytes that a plain C string would cut off.
  const std::string garbage = std::string("\x89PNG\r\n\x1a\n\0\0\0 binary", 18) + "\nT2range1=3\n";
  // Three kinds of file: binary bytes followed by a key line, a key before any section, and 2500
  // characters with no newline at all. Each leaves the defaults in place and the file untouched
  // while the window runs; at close it is kept as ".bad" and a fresh file takes its place.
  for (const std::string& content : {garbage, std::string("T2range1=3\n[VESK]\n"), std::string(2500, 'x')}) {
    removeSettingsFiles();
    writeFile(settingsPath(), content);
    ProbeWindow& win = open();
    EXPECT_EQ(win.state().mapWindowHigh, 80.0);
    EXPECT_EQ(win.state().lutMode, 1);
    EXPECT_EQ(readFile(settingsPath()), content);
    closeWindow();
    EXPECT_EQ(readFile(settingsPath() + ".bad"), content);
    expectFreshFile(settingsPath());
  }
}

// Settings that cannot be saved are reported at exit instead of silently
// lost, and a temporary left by a save that was cut off is removed at the
// next start.
TEST_F(SettingsFile, AFailedSaveIsReportedAndAnOldTemporaryIsRemoved) {
  // A temporary named like the save's own, backdated five minutes, must be gone after the next
  // start.
  const std::string stale = homeDir() + "/.vesk.ini.part-Ab12Cd";
  writeFile(stale, "left by a crash");
  std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
  open();
  EXPECT_FALSE(std::filesystem::exists(stale));
  closeWindow();
  removeSettingsFiles();

  // A link to a file in a directory that does not exist.
  ASSERT_EQ(symlink((homeDir() + "/missing/real.ini").c_str(), settingsPath().c_str()), 0);
  testing::internal::CaptureStderr();
  open();
  closeWindow();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "vesk2d: settings not saved: cannot write " + settingsPath() + ": No such file or directory\n");
  EXPECT_TRUE(std::filesystem::is_symlink(settingsPath()));
  removeSettingsFiles();

  // A directory in the file's place is left alone, and said so.
  ASSERT_EQ(mkdir(settingsPath().c_str(), 0700), 0);
  testing::internal::CaptureStderr();
  open();
  closeWindow();
  const std::string dirErr = testing::internal::GetCapturedStderr();
  // Only the start of this message is checked, and the directory must still be there.
  EXPECT_NE(dirErr.find("vesk2d: settings not saved: " + settingsPath()), std::string::npos) << dirErr;
  EXPECT_TRUE(std::filesystem::is_directory(settingsPath()));
  rmdir(settingsPath().c_str());
}

TEST_F(SettingsFile, PresetSaveAndLoadThroughTheButtons) {
  ProbeWindow& win = open();
  vesk::State& st = win.state();
  // Eight range fields a preset holds, set to 10.25, 20.5, … 82.0: each value is distinct and
  // exact in binary, so EXPECT_EQ can compare them.
  double* ranges[8] = {&st.mapWindowLow,      &st.mapWindowHigh,      &st.calcLow,      &st.calcHigh,
                       &st.mapWindowLimitLow, &st.mapWindowLimitHigh, &st.calcLimitLow, &st.calcLimitHigh};
  for (int i = 0; i < 8; ++i) *ranges[i] = 10.25 * (i + 1);
  st.unitExponent = -3;
  win.controls().presetName[1]->setText("膝 T2 3T");
  auto saves = allWithText<FXButton>(&win, "save");
  auto loads = allWithText<FXButton>(&win, "load");
  // Four save and four load buttons, with the n-th bound to ID_PRESET_SAVE1 + n and
  // ID_PRESET_LOAD1 + n.
  ASSERT_EQ(saves.size(), 4u);
  ASSERT_EQ(loads.size(), 4u);
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(saves[n]->getSelector(), FXSelector(MyWindow::ID_PRESET_SAVE1 + n));
    EXPECT_EQ(loads[n]->getSelector(), FXSelector(MyWindow::ID_PRESET_LOAD1 + n));
  }
  // Sends the second save button's command to its target, as a click would.
  saves[1]->getTarget()->handle(saves[1], FXSEL(SEL_COMMAND, saves[1]->getSelector()), nullptr);

  // Everything the preset holds is cleared, so only the load can bring the values back.
  for (int i = 0; i < 8; ++i) *ranges[i] = 0;
  st.unitExponent = 0;
  win.controls().presetName[1]->setText("");
  loads[1]->getTarget()->handle(loads[1], FXSEL(SEL_COMMAND, loads[1]->getSelector()), nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(*ranges[i], 10.25 * (i + 1)) << i;
  EXPECT_EQ(st.unitExponent, -3);
  EXPECT_STREQ(win.controls().presetName[1]->getText().text(), "膝 T2 3T");

  // The preset lives on in the file, and its name fills the field at the next start.
  closeWindow();
  ProbeWindow& again = open();
  EXPECT_STREQ(again.controls().presetName[1]->getText().text(), "膝 T2 3T");
  EXPECT_STREQ(again.controls().presetName[0]->getText().text(), "");
  // After a restart, loading preset 2 must restore the eighth range from the file: 10.25 × 8 =
  // 82.0.
  again.handle(&again, FXSEL(SEL_COMMAND, MyWindow::ID_PRESET_LOAD1 + 1), nullptr);
  EXPECT_EQ(again.state().calcLimitHigh, 82.0);
}

TEST_F(SettingsFile, StartValuesAreStoredByTheSaveButtonOnly) {
  {
    ProbeWindow& win = open();
    // Set without the save button, so at the next start the value of initialGuess[2] is still its
    // default, 1000.
    win.state().initialGuess = {45.0, 1400.0, 1100.0, 0.002};
    closeWindow();
  }
  {
    ProbeWindow& win = open();
    EXPECT_EQ(win.state().initialGuess[2], 1000.0);  // not saved without the button
    win.state().initialGuess = {45.0, 1400.0, 1100.0, 0.002};
    // Only this command stores the start values, which the third start then reads back.
    win.handle(&win, FXSEL(SEL_COMMAND, MyWindow::ID_SAVE_INITIAL), nullptr);
    closeWindow();
  }
  ProbeWindow& win = open();
  EXPECT_EQ(win.state().initialGuess[0], 45.0);
  EXPECT_EQ(win.state().initialGuess[2], 1100.0);
  EXPECT_EQ(win.state().initialGuess[3], 0.002);
}
