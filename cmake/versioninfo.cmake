# Writes OUT: the project version VERSION and the day of the build (UTC, or the day of
# SOURCE_DATE_EPOCH for a reproducible build). Run at every build; the file changes, and so
# what includes it is rebuilt, only when the version or the day has changed.
string(TIMESTAMP day "%Y-%m-%d" UTC)
file(CONFIGURE OUTPUT "${OUT}" CONTENT
"// Written by cmake/versioninfo.cmake at build time.
#define KESTREL_VERSION \"${VERSION}\"
#define KESTREL_BUILD_DATE \"${day}\"
" @ONLY)
