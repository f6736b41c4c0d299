// The hooks' tests: the show started in-process as the shell starts it
// (display, device, sEngine::Init with sShowInit, sEngine::Load with
// sShowLoad), on a data folder with every texture the show names.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/types.h"

class HooksTest : public testing::Test {
protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Start-up with this command line; the show is loaded afterwards.
  static void StartUp(const char* commandLine = "-w");
  // A model file in the data folder (removed again by the next SetUp).
  static void WriteModel(const std::string& name, const std::vector<u8>& bytes);
  static void WriteDataFile(const std::string& name, const std::vector<u8>& bytes) { WriteModel(name, bytes); }
  static void RemoveModel(const std::string& name);
  static std::string Log();
};
