// VondrelSetting: the settings tool.
#include "settings_tool/VondrelSettingApp.h"

int main(int argc, char** argv) { return VondrelSettingMain(argc, argv); }
