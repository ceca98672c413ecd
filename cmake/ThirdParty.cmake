# The C libraries the programs link, one imported target each:
#   Talvinor::fcgi     the FastCGI library, built from third_party/fcgi with
#                      its patches (every build, static program or not)
#   Talvinor::seccomp  libseccomp (libseccomp-dev)
#   Talvinor::jpeg     libjpeg (libjpeg62-turbo-dev)
#   Talvinor::pq       libpq (libpq-dev), always the shared library: Debian's
#                      archive needs libraries it ships no archive of
#                      (TALVINOR_POSTGRESQL only)
# Whether Debian's archive or its shared library is taken is chosen here
# alone: a static program (TALVINOR_STATIC) needs the archives, which Debian
# ships beside the shared libraries (position independent, so the tests'
# ordinary executables can take them as well).

# Makes the imported target `target` for the C library `name` whose header
# is `header`. The archive and the shared library are looked for under
# cache entries of their own, so that a configure that turns static linking
# off or on again finds the other kind rather than reusing the last one.
function(talvinor_import_c_library target name header)
  string(TOUPPER ${name} upper)
  find_path(TALVINOR_${upper}_INCLUDE_DIR ${header} REQUIRED)
  if(TALVINOR_STATIC)
    find_library(TALVINOR_${upper}_ARCHIVE NAMES lib${name}.a REQUIRED)
    set(location ${TALVINOR_${upper}_ARCHIVE})
  else()
    find_library(TALVINOR_${upper}_SHARED NAMES ${name} REQUIRED)
    set(location ${TALVINOR_${upper}_SHARED})
  endif()
  add_library(${target} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${location}
                                             INTERFACE_INCLUDE_DIRECTORIES ${TALVINOR_${upper}_INCLUDE_DIR})
endfunction()

talvinor_import_c_library(Talvinor::seccomp seccomp seccomp.h)
talvinor_import_c_library(Talvinor::jpeg jpeg jpeglib.h)
add_subdirectory(${PROJECT_SOURCE_DIR}/third_party/fcgi ${PROJECT_BINARY_DIR}/third_party/fcgi)

if(TALVINOR_POSTGRESQL)
  find_path(TALVINOR_PQ_INCLUDE_DIR libpq-fe.h PATH_SUFFIXES postgresql REQUIRED)
  find_library(TALVINOR_PQ_SHARED NAMES pq REQUIRED)
  add_library(Talvinor::pq UNKNOWN IMPORTED GLOBAL)
  set_target_properties(Talvinor::pq PROPERTIES IMPORTED_LOCATION ${TALVINOR_PQ_SHARED}
                                                INTERFACE_INCLUDE_DIRECTORIES ${TALVINOR_PQ_INCLUDE_DIR})
endif()
