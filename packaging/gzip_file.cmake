# cmake -DINPUT=file -DOUTPUT=file.gz -P gzip_file.cmake: a gzip copy, as Debian keeps man pages.
file(ARCHIVE_CREATE OUTPUT "${OUTPUT}" PATHS "${INPUT}" FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
