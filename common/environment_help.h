// The environment section of the programs' help texts: the settings the
// directory client reads, one short line each (scharch, schrest, schdiff).
#pragma once

#include <string_view>

inline constexpr std::string_view kEnvironmentHelp =
    "Environment:\n"
    "  NDS_TREE                the tree: a tree store's path or an LDAP URL\n"
    "                          (ldap://, ldaps://, ldapi://); unset, no connection\n"
    "  NDS_TRACE               a file to which the client appends one line per call\n"
    "  NDS_BIND_DN             LDAP: the DN to bind as\n"
    "  NDS_BIND_PASSWORD_FILE  LDAP: a file that holds only the bind password\n"
    "  NDS_LDAP_STARTTLS       LDAP: 1 for StartTLS on ldap://\n"
    "  NDS_LDAP_BASE_SCHEMA    LDAP: schema entries that count as base (default core)\n"
    "  NDS_LDAP_REPLICAS       LDAP: replicas' URLs, blank-separated; schrest waits\n"
    "                          until each holds what it changed\n"
    "  NDS_LDAP_REPLICA_BIND_DN\n"
    "                          LDAP: the DN schrest binds as on the replicas\n"
    "                          (unset: as it binds to NDS_TREE)\n"
    "  NDS_LDAP_REPLICA_PASSWORD_FILE\n"
    "                          LDAP: that DN's password file, as NDS_BIND_PASSWORD_FILE\n"
    "  NDS_CODEPAGE            LDAP: the workstation's code page (default 437)\n"
    "  NDS_COUNTRY             LDAP: the workstation's country (default 1)\n";

// The one setting scharch and schrest read themselves, after kEnvironmentHelp's lines.
inline constexpr std::string_view kArchiveFolderHelp =
    "  NDS_ARCHIVE_DIR         a folder for SCHEMA.DAT and the run log; unset,\n"
    "                          they lie beside the program\n";
