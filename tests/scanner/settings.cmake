vondrel_test(scan_settings_test SOURCES scan_settings_test.cpp LIBS scanner)
