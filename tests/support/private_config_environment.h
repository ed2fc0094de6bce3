// A private installer configuration for the whole test program: installer reads and password keys
// go there, never to /etc or the home directory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "private_odbc_config.h"

class PrivateConfigEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    config_ = std::make_unique<PrivateOdbcConfig>();
    config_->Enter();
  }
  void TearDown() override { config_.reset(); }
  static std::string Root() { return Instance()->config_->Root(); }
  static PrivateConfigEnvironment*& Instance() {
    static PrivateConfigEnvironment* self = nullptr;
    return self;
  }
  // Registers the one environment of the program; call once, at namespace scope.
  static const ::testing::Environment* Register() {
    return ::testing::AddGlobalTestEnvironment(Instance() = new PrivateConfigEnvironment);
  }

 private:
  std::unique_ptr<PrivateOdbcConfig> config_;
};
