/*
 * Wires the installer, message boxes and privilege checks into an ImportContext; RunImportTool's
 * result becomes the exit status.
 */
#include "kestrow.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto boxes = kestrow::MakeMessageBoxes();
  kestrow::ImportContext context{kestrow::SystemInstaller(), *boxes, kestrow::IsAdminGroupMember,
                                 kestrow::IsElevatedAdmin, kestrow::StartElevatedInstance};
  return kestrow::RunImportTool(args, context);
}
