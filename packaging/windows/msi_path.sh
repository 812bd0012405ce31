#!/usr/bin/env bash
# Adds to an installer built by wixl what wixl has no element for: the folder of quenlow-cli.exe at
# the end of the system's PATH, put there when the program is installed and taken out again when it
# is removed (the Environment table, and its two actions in the order Windows Installer gives them).
# Usage: msi_path.sh MSI
set -euo pipefail
msi=$1
# Name "=-*PATH": set at install, removed at removal, the system's variable; "[~];" keeps the value
# it had before and appends to it, and so only the appended part is removed.
msibuild "$msi" \
  -q 'CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)' \
  -q 'INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('"'CommandLinePath', '=-*PATH', '[~];[INSTALLDIR]', 'CommandLine'"')' \
  -q 'INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('"'RemoveEnvironmentStrings', 3300"')' \
  -q 'INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('"'WriteEnvironmentStrings', 5200"')'
