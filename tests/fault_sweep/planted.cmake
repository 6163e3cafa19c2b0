# Planted faults: the library rebuilt with one source changed by a pattern,
# each a fault the sweep must catch (kv_planted in CMakeLists.txt). FILES
# are tried in turn and the first that holds PATTERN (a regular expression;
# every match is replaced by REPLACE) is changed. EXPECT is the kind of
# failure the sweep of SCENARIO by the faults of the FAULTS functions must
# report, and must not report on the library as built. Every file named must
# exist: a fault naming one that does not, or whose pattern matches in none,
# is a failing test that asks for this file to be updated.

# The descriptor is handed to the stream before the stream exists: a
# failing fopencookie leaves it open.
kv_planted(NAME descriptor_leak FAULTS fopencookie EXPECT descriptors SCENARIO memory_share_stand_in_ps
           FILES src/common/listing.cpp
           PATTERN "if \\(stream != nullptr\\) {"
           REPLACE "if (true) {")

# An interrupted wait gives up on the child, which stays a zombie.
kv_planted(NAME zombie FAULTS waitpid EXPECT zombie SCENARIO memory_share_stand_in_ps
           FILES src/common/listing.cpp
           PATTERN "} while \\(reaped < 0 && errno == EINTR\\);"
           REPLACE "} while (false);")

# Every failed wait is retried, ECHILD (nothing left to wait for) included.
kv_planted(NAME hang FAULTS waitpid EXPECT hang SCENARIO memory_share_stand_in_ps
           FILES src/common/listing.cpp
           PATTERN "} while \\(reaped < 0 && errno == EINTR\\);"
           REPLACE "} while (reaped < 0);")

# A failed read's -1 is taken for the length of the text, and the parser
# reads on past the buffer. Only the sanitizer build sees every such read.
kv_planted(NAME unread_text FAULTS read EXPECT sanitizer,crash SCENARIO mem_used_percent SANITIZED_ONLY
           FILES src/gauges/mem_used_percent.cpp
           PATTERN "n > 0 \\? static_cast<std::size_t>\\(n\\) : 0"
           REPLACE "static_cast<std::size_t>(n)")

# A listing cut short by a read error counts as read whole: the part summed
# so far is reported as the total.
kv_planted(NAME partial_sum FAULTS fgets EXPECT result SCENARIO memory_share_stand_in_ps
           FILES src/common/listing.cpp
           PATTERN "const bool read_whole = [^;]*;"
           REPLACE "const bool read_whole = true;")

# A failed allocation of the row record goes unchecked. Under the
# sanitizers their report of the null pointer comes before the crash.
kv_planted(NAME crash FAULTS malloc EXPECT crash,sanitizer SCENARIO process_exact_stand_in_ps
           FILES src/tables/process_entry.cpp
           PATTERN "if \\(entry == nullptr\\) {"
           REPLACE "if (false) {")

# /proc/meminfo is opened without close-on-exec (open_file's flag taken
# away where the gauge includes it): a program the host starts while the
# gauge reads inherits the descriptor.
kv_planted(NAME open_without_cloexec FAULTS read EXPECT cloexec SCENARIO mem_used_percent
           FILES src/gauges/mem_used_percent.cpp
           PATTERN "#include \"common/file_stream.h\""
           REPLACE "#include <fcntl.h>\n#undef O_CLOEXEC\n#define O_CLOEXEC 0\n#include \"common/file_stream.h\"")
