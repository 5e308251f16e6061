# The generated two-track meetings (espeak-ng, sox, AAC tracks) take seconds each to make and to
# decode; beside a full load many times that.
set(AREA_PROPERTIES TIMEOUT 900)
# The process tests of the echo tools live with the entry's; these run the runners in-process.
