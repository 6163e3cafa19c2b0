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

# The line buffer is dropped, not freed, after a read error. Only the
# sanitizer build checks for leaks.
kv_planted(NAME leak FAULTS read EXPECT leak SCENARIO mem_used_percent SANITIZED_ONLY
           FILES src/gauges/meminfo.cpp
           PATTERN "LineReader lines\\(meminfo\\);"
           REPLACE "struct Lines {
        explicit Lines(std::FILE* s) noexcept : s_(s) {}
        Lines(const Lines&) = delete;
        Lines& operator=(const Lines&) = delete;
        ~Lines() {
            if (std::ferror(s_) == 0) {
                std::free(buf_);
            }
        }
        const char* next() noexcept { return ::getline(&buf_, &cap_, s_) < 0 ? nullptr : buf_; }
        std::FILE* s_;
        char* buf_ = nullptr;
        std::size_t cap_ = 0;
    } lines(meminfo);")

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
