// The sound-card dialogue: menu texts, keys, the "-s" rule, the driver messages and the exit
// procedure.
#include <unistd.h>

#include "host/music/music.h"
#include "sound_fixture.h"

namespace soundtest {
namespace {

// The tests compare whole transcripts with these texts, so each line break counts. The prompt ends
// its own line and each menu opens with another break, which leaves one empty line before every
// heading.
const std::string Prompt = "If soundcard is not detected, please write \"DEMO -S\"\n";
// The transcript is UTF-8, so the letter in the product name is the two bytes C3 A6. The escape
// ends at the following "s" because that is no hex digit.
const std::string CardMenuText =
    "\n Select Sound Card: \n   1. Gravis Ultrasound\n   2. Sound Bl\xC3\xA6ster 1.0\n"
    "   3. Sound Bl\xC3\xA6ster 2.0\n   4. Sound Bl\xC3\xA6ster Pro\n   5. Sound Bl\xC3\xA6ster 16\n"
    "   6. Pro Audio Spectrum\n";
const std::string BaseMenuText =
    "\n Select Base I/O Address: \n   1. 210h\n   2. 220h\n   3. 230h\n   4. 240h\n   5. 250h\n"
    "   6. 260h\n   Any other key for auto-detect.\n";
// The keys are positions, not IRQ numbers: key 3 stands for IRQ 5 and key 5 for IRQ 11.
const std::string IrqMenuText =
    "\n Select IRQ: \n   1. IRQ 2\n   2. IRQ 3\n   3. IRQ 5\n   4. IRQ 7\n   5. IRQ 11\n"
    "   6. IRQ 12\n   Any other key for auto-detect.\n";
// This menu has four entries where the others have six, so keys 5 and 6 mean auto-detect here.
const std::string DmaMenuText =
    "\n Select DMA Channel: \n   1. DMA Channel 1\n   2. DMA Channel 2\n   3. DMA Channel 3\n"
    "   4. DMA Channel 5\n   Any other key for auto-detect.\n";

// SetUp clears the driver file name, the first parameter and any forced result before each test.
// It does not reset BaseIO, IrqLevel or DmaChannel, so a test that depends on their starting
// values must set them.
class SetupTest : public SoundTest {};

TEST_F(SetupTest, WithoutParameterOnlyTheCardMenuShowsAndAllAskForDetection) {
  ForceDriverResult(0);
  // 1 differs from every auto-detect value, so the expectations below prove that SoundSetup wrote
  // all three settings itself.
  BaseIO = 1, IrqLevel = 1, DmaChannel = 1;
  platform::keyboard::TypeAhead("5");
  SoundSetup();
  EXPECT_EQ(platform::console::TakeTranscript(), Prompt + CardMenuText);
  EXPECT_EQ(DriverFile, "SB16.MSE");
  EXPECT_EQ(BaseIO, 0xFFFF);
  EXPECT_EQ(IrqLevel, 0xFF);
  EXPECT_EQ(DmaChannel, 0xFF);
  EXPECT_EQ(EmsFlag, 0);
  EXPECT_TRUE(platform::keyboard::KeyPressed() == false);
}

TEST_F(SetupTest, TheCardMenuByteIsCodePage437) {
  ForceDriverResult(0);
  platform::keyboard::TypeAhead("1");
  SoundSetup();
  // row 0 the prompt, row 1 the ended line, row 2 the heading, row 4 "   2. Sound Bl.ster 1.0"
  const auto& screen = platform::console::Screen();
  // Three spaces and the eleven characters of "2. Sound Bl" put the letter in column 14. The
  // screen holds it as the single byte 91h, unlike the two bytes in the transcript.
  EXPECT_EQ(screen[4 * platform::console::Columns + 3 + 11], 0x91);
}

TEST_F(SetupTest, CardKeysPickTheDriverFile) {
  const std::pair<char, const char*> cases[] = {{'1', "GUS.MSE"},  {'2', "SB1X.MSE"},
                                                {'3', "SB2X.MSE"}, {'4', "SBPRO.MSE"},
                                                {'5', "SB16.MSE"}, {'6', "PAS.MSE"},
                                                {'7', "kept"},     {'0', "kept"},
                                                {'a', "kept"},     {' ', "kept"}};
  // This test writes no driver files; the forced result 0 lets SoundSetup finish without them.
  ForceDriverResult(0);
  for (const auto& [key, file] : cases) {
    // Set anew in each round, since a name left from the round before would hide whether a key
    // outside 1 to 6 leaves DriverFile alone.
    DriverFile = "kept";
    platform::keyboard::TypeAhead(std::string(1, key));
    SoundSetup();
    EXPECT_EQ(DriverFile, file) << "key " << key;
  }
}

TEST_F(SetupTest, CapitalSBringsTheThreeMenusInOrder) {
  ForceDriverResult(0);
  SetFirstParameter("-S");
  // One key per menu: 2 picks the card, 3 gives 230h, 7 falls through to auto-detect and 4 gives
  // DMA channel 5.
  platform::keyboard::TypeAhead("2374");
  SoundSetup();
  EXPECT_EQ(platform::console::TakeTranscript(),
            Prompt + CardMenuText + BaseMenuText + IrqMenuText + DmaMenuText);
  EXPECT_EQ(DriverFile, "SB1X.MSE");
  EXPECT_EQ(BaseIO, 0x230);
  EXPECT_EQ(IrqLevel, 0xFF);  // 7 is not an entry of the IRQ menu
  EXPECT_EQ(DmaChannel, 5);
}

TEST_F(SetupTest, MenuKeysGiveTheirValues) {
  struct Case {
    char base, irq, dma;
    uint16_t baseIO;
    uint8_t irqLevel, dmaChannel;
  };
  // Each row gives the keys for base, IRQ and DMA, then the values expected. FFFFh and FFh mean
  // auto-detect, so the rows with 5 and 6 set a base and an IRQ but no DMA channel.
  const Case cases[] = {
      {'1', '1', '1', 0x210, 2, 1},       {'2', '2', '2', 0x220, 3, 2},
      {'3', '3', '3', 0x230, 5, 3},       {'4', '4', '4', 0x240, 7, 5},
      {'5', '5', '5', 0x250, 11, 0xFF},   {'6', '6', '6', 0x260, 12, 0xFF},
      {'7', '7', '7', 0xFFFF, 0xFF, 0xFF}, {'0', 'x', '\r', 0xFFFF, 0xFF, 0xFF},
  };
  ForceDriverResult(0);
  SetFirstParameter("-s");
  for (const Case& c : cases) {
    // The leading 1 answers the card menu, which comes before the three settings.
    platform::keyboard::TypeAhead(std::string{'1', c.base, c.irq, c.dma});
    SoundSetup();
    EXPECT_EQ(BaseIO, c.baseIO) << c.base;
    EXPECT_EQ(IrqLevel, c.irqLevel) << c.irq;
    EXPECT_EQ(DmaChannel, c.dmaChannel) << c.dma;
  }
}

TEST_F(SetupTest, OnlyExactlyMinusSAsksForTheSettings) {
  // Either case of the letter counts, but the parameter must be just those two characters: even a
  // trailing space turns the menus off.
  const std::pair<const char*, bool> cases[] = {
      {"-s", true},    {"-S", true},  {"", false},  {"-sx", false}, {"-S ", false},
      {"s", false},    {"/s", false}, {"--s", false}, {"-Sound", false}};
  ForceDriverResult(0);
  for (const auto& [param, asks] : cases) {
    SetFirstParameter(param);
    // The number of keys matches the number of menus expected. A menu too few would leave a key
    // pending, which the KeyPressed check catches.
    platform::keyboard::TypeAhead(asks ? "1111" : "1");
    SoundSetup();
    const std::string text = platform::console::TakeTranscript();
    EXPECT_EQ(text.find("Select IRQ") != std::string::npos, asks) << '"' << param << '"';
    EXPECT_FALSE(platform::keyboard::KeyPressed()) << '"' << param << '"';
  }
}

TEST_F(SetupTest, AnExtendedKeyAnswersTheNextMenuWithItsSecondCode) {
  ForceDriverResult(0);
  SetFirstParameter("-S");
  // Alt+N: 0, then scan code 31h, which reads as the key '1'
  platform::keyboard::TypeAhead(std::string("4\0\x31" "2", 4));
  // The four bytes answer card, base, IRQ and DMA in turn: "4" picks a card, 0 is no base entry
  // and gives FFFFh, 31h reads as "1" for IRQ 2, and "2" gives DMA channel 2. The literal is split
  // because 31h followed by "2" would parse as one longer escape.
  SoundSetup();
  EXPECT_EQ(BaseIO, 0xFFFF);
  EXPECT_EQ(IrqLevel, 2);
  EXPECT_EQ(DmaChannel, 2);
}

TEST_F(SetupTest, AnExtendedKeyInTheLastMenuLeavesItsCodePending) {
  ForceDriverResult(0);
  // The explicit length 2 keeps the leading zero byte, at which a plain C string would end.
  // Without "-S" the card menu is the last one, so nothing reads the second code.
  platform::keyboard::TypeAhead(std::string("\0\x48", 2));  // up arrow in the card menu
  SoundSetup();
  EXPECT_EQ(DriverFile, "");
  ASSERT_TRUE(platform::keyboard::KeyPressed());
  EXPECT_EQ(platform::keyboard::ReadKey(), 0x48);
}

TEST_F(SetupTest, DriverFailuresEndWithTheirMessageAndNoExitProcedure) {
  // Code 5 is absent because it counts as success; the next test covers it.
  const std::pair<int, const char*> cases[] = {
      {1, "Base I/O address autodetection failure"},
      {2, "IRQ level autodetection failure"},
      {3, "DMA channel autodetection failure"},
      {4, "DMA channel not supported"},
      {6, "Sound device does not respond"},
      {7, "Memory control blocks destroyed"},
      {8, "Insufficient memory for mixing buffers"},
      {9, "Insufficient memory for MSE file"},
      {10, "MSE has invalid identification string"},
      {11, "MSE disk read failure"},
      {12, "MVSOUND.SYS not loaded"},
  };
  for (const auto& [code, message] : cases) {
    ForceDriverResult(code);
    platform::keyboard::TypeAhead("3");
    platform::console::Write("x");  // SoundError ends the current line first
    // ExitCode gives -1 if the call returns, so 0 shows that SoundSetup stopped the program, and
    // that it reports no error to the caller beyond the printed message.
    EXPECT_EQ(ExitCode([] { SoundSetup(); }), 0) << code;
    const std::string text = platform::console::TakeTranscript();
    EXPECT_EQ(text, "x" + Prompt + CardMenuText + "\n" + message + "\n") << code;
    EXPECT_FALSE(DriverLoaded());
    platform::RunExitProcs();
  }
}

TEST_F(SetupTest, SuccessCodesGoOnAndInstallTheRelease) {
  // Codes without a message of their own count as success, so 5, 13 and 200 behave like 0.
  for (int code : {0, 5, 13, 200}) {
    ForceDriverResult(code);
    platform::keyboard::TypeAhead("3");
    EXPECT_EQ(ExitCode([] { SoundSetup(); }), -1) << code;
    EXPECT_TRUE(DriverLoaded()) << code;
    platform::RunExitProcs();
    EXPECT_FALSE(DriverLoaded()) << code;
  }
}

TEST_F(SetupTest, DriverFilesSetTheCardsOutput) {
  // No result is forced here, so the files written now are really loaded and their contents decide
  // the format.
  WriteDrivers();
  struct Case {
    char key;
    uint32_t rate;
    uint8_t bits, channels;
  };
  const Case cases[] = {{'1', 44100, 16, 2}, {'2', 22050, 8, 1}, {'3', 44100, 8, 1},
                        {'4', 22050, 8, 2},  {'5', 44100, 16, 2}, {'6', 44100, 8, 2}};
  for (const Case& c : cases) {
    platform::keyboard::TypeAhead(std::string(1, c.key));
    SoundSetup();
    ASSERT_TRUE(DriverLoaded());
    EXPECT_TRUE(host::music::OutputOpen());
    const DriverFormat f = LoadedFormat();
    EXPECT_EQ(f.rate, c.rate) << c.key;
    EXPECT_EQ(f.bits, c.bits) << c.key;
    EXPECT_EQ(f.channels, c.channels) << c.key;
    // Releases this card before the next round loads another.
    platform::RunExitProcs();
    EXPECT_FALSE(host::music::OutputOpen());
  }
}

TEST_F(SetupTest, TheMixerSettingCapsAFastCard) {
  const auto b = mse::Encode({"FAST.MSE", "Fast card", 96000, 16, 2});
  // Written in lower case but loaded as FAST.MSE, so the lookup must ignore case.
  WriteFile("fast.mse", std::vector<uint8_t>(b.begin(), b.end()));
  uint16_t base = 0xFFFF;
  uint8_t irq = 0xFF, dma = 0xFF;
  ASSERT_EQ(LoadDriver("FAST.MSE", 0, 45, 4096, base, irq, dma), 0);
  // The third argument, 45, is in kHz: 45 * 1000 = 45000 is below the card's 96000 and wins.
  EXPECT_EQ(LoadedFormat().rate, 45000u);
}

TEST_F(SetupTest, BadDriverFilesGiveTheirCodes) {
  auto good = mse::Encode(mse::Cards[4]);
  std::vector<uint8_t> bytes(good.begin(), good.end());
  std::vector<uint8_t> badId = bytes;
  badId[3] = 'X';
  std::vector<uint8_t> badFormat = bytes;
  badFormat[12] = 12;  // no card has 12-bit samples
  WriteFile("BADID.MSE", badId);
  WriteFile("BADFMT.MSE", badFormat);
  // Files of full length with bad contents give 10; a file cut short, an empty or absent one and
  // an empty name give 11.
  WriteFile("SHORT.MSE", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 47));
  WriteFile("EMPTY.MSE", {});
  WriteFile("good.mse", bytes);
  const std::pair<const char*, int> cases[] = {{"BADID.MSE", 10}, {"BADFMT.MSE", 10},
                                               {"SHORT.MSE", 11}, {"EMPTY.MSE", 11},
                                               {"MISSING.MSE", 11}, {"", 11},
                                               {"GOOD.MSE", 0}};
  for (const auto& [file, code] : cases) {
    uint16_t base = 0xFFFF;
    uint8_t irq = 0xFF, dma = 0xFF;
    EXPECT_EQ(LoadDriver(file, 0, 45, 4096, base, irq, dma), code) << file;
    EXPECT_EQ(DriverLoaded(), code == 0) << file;
    // Runs after failed loads too, and keeps a loaded driver from reaching the next round.
    FreeDriver();
  }
}

TEST_F(SetupTest, AnUnsetDriverFileEndsWithTheReadFailure) {
  WriteDrivers();
  // 9 picks no card, so DriverFile stays empty and the load fails with code 11.
  platform::keyboard::TypeAhead("9");
  EXPECT_EQ(ExitCode([] { SoundSetup(); }), 0);
  const std::string text = platform::console::TakeTranscript();
  // The message has 21 characters, and its two line breaks make 23.
  EXPECT_EQ(text.substr(text.size() - 23), "\nMSE disk read failure\n");
}

TEST_F(SetupTest, TheExitProcedureReleasesTheDriverOnAFatalError) {
  WriteDrivers();
  platform::keyboard::TypeAhead("5");
  SoundSetup();
  ASSERT_TRUE(host::music::OutputOpen());
  EXPECT_EQ(ExitCode([] { platform::RunError(203); }), 203);
  // ExitCode caught the exit inside the test process, so the exit procedures are run by hand as
  // the program's end would.
  platform::RunExitProcs();
  EXPECT_FALSE(DriverLoaded());
  EXPECT_FALSE(host::music::OutputOpen());
  FreeDriver();  // a second release finds no driver and does nothing
  EXPECT_FALSE(DriverLoaded());
}

}  // namespace
}  // namespace soundtest
