/* Kalvex: converts between compressed and uncompressed Flash movies, takes the movie out of a
 * projector and extracts pictures and sounds.
 *
 * Every export takes two zero-terminated strings in the platform's path encoding, which it
 * reads during the call only, and returns a 32-bit result code; no error leaves a call.
 * Output folders end with their separator: file names are appended to them as they stand.
 *
 * Every file is written whole beside its name and then put in its place, so that a failure
 * leaves the old file or the new one under each name, never a part of one; a read-only file
 * or one that is no regular file is never replaced; a replaced file keeps its permissions
 * (and owner and group where the process may change them). The names the extractions choose
 * in their output folder never write through a symbolic link: a link there is replaced.
 *
 * The cause of a call's outcome is left in errno (GetLastError() on Windows) as the call
 * returns: 0 when nothing failed (also when an extraction found nothing to write); the
 * system's error when a file could not be opened, read or written (ENOSPC for a full disk,
 * EACCES for a missing permission or a read-only target, EROFS...); EBADMSG
 * (ERROR_INVALID_DATA) when the movie or projector itself is damaged or cut short; ENOMEM
 * (ERROR_NOT_ENOUGH_MEMORY) when memory ran out. */
#ifndef KALVEX_H
#define KALVEX_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define KALVEX_CALL __stdcall
#else
#define KALVEX_CALL
#endif

#if defined(KALVEX_BUILDING)
#if defined(_WIN32)
#define KALVEX_API __declspec(dllexport)
#else
#define KALVEX_API __attribute__((visibility("default")))
#endif
#else
#define KALVEX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Compresses the uncompressed ("FWS") movie `moviePath` into `outputFolder` + its file name,
 * keeping its version byte, raised to 6 when lower. 1 done; 2 the output file cannot be
 * created; 0 any other failure, also an input that is not uncompressed (nothing is written). */
KALVEX_API int32_t KALVEX_CALL ChangeMX(const char* moviePath, const char* outputFolder);

/* Writes the movie appended to the projector `projectorPath` to the file `moviePath`.
 * 1 done, also when the projector holds no movie (nothing is written then); 0 failure. */
KALVEX_API int32_t KALVEX_CALL Exe2Swf(const char* projectorPath, const char* moviePath);

/* Writes every picture of the uncompressed movie `moviePath` into `outputFolder`: JPEG
 * pictures as ".JPG", lossless bitmaps as ".BMP", named by character id, each listed in the
 * folder's "Exlog.txt". 1 when the movie was read to its end and a picture was written; 0 when
 * none was, or on failure. */
KALVEX_API int32_t KALVEX_CALL ExPic(const char* moviePath, const char* outputFolder);

/* Writes the uncompressed form of the compressed movie `moviePath` into `outputFolder` + its
 * file name. 1 done; 0 failure. */
KALVEX_API int32_t KALVEX_CALL ChangeForm(const char* moviePath, const char* outputFolder);

/* Writes the event sounds (by sound id) and streamed sounds (numbered from 1) of the
 * uncompressed movie `moviePath` into `outputFolder` as the movie stores them, each listed in
 * the folder's "Exlog.txt". 1 when a sound file was written, also before a failure; else 0. */
KALVEX_API int32_t KALVEX_CALL ExSound(const char* moviePath, const char* outputFolder);

#ifdef __cplusplus
}
#endif

#endif
