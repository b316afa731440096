# Authenticode signatures for the Windows programs that ship, made with
# osslsigncode when a certificate is configured:
#   -DPALDRIN_SIGN_CERTIFICATE=cert.pem -DPALDRIN_SIGN_KEY=key.pem
# The key's password is read while building, from the file named by
# PALDRIN_SIGN_PASSWORD_FILE or else from the environment variable
# PALDRIN_SIGN_PASSWORD, so that it is never in the cache or on a command line.
set(PALDRIN_SIGN_CERTIFICATE "" CACHE FILEPATH "Code-signing certificate (PEM or DER) for the Windows programs")
set(PALDRIN_SIGN_KEY "" CACHE FILEPATH "Private key of the code-signing certificate")
set(PALDRIN_SIGN_PASSWORD_FILE "" CACHE FILEPATH
    "File holding the key's password (empty: the environment variable PALDRIN_SIGN_PASSWORD while building)")

if(PALDRIN_SIGN_CERTIFICATE OR PALDRIN_SIGN_KEY)
    if(NOT PALDRIN_SIGN_CERTIFICATE OR NOT PALDRIN_SIGN_KEY)
        message(FATAL_ERROR "signing needs both PALDRIN_SIGN_CERTIFICATE and PALDRIN_SIGN_KEY")
    endif()
    foreach(_file PALDRIN_SIGN_CERTIFICATE PALDRIN_SIGN_KEY PALDRIN_SIGN_PASSWORD_FILE)
        if(${_file} AND NOT EXISTS "${${_file}}")
            message(FATAL_ERROR "${_file}: ${${_file}} does not exist")
        endif()
    endforeach()
    find_program(PALDRIN_OSSLSIGNCODE osslsigncode)
    if(NOT PALDRIN_OSSLSIGNCODE)
        message(FATAL_ERROR "signing needs osslsigncode (scripts/install-deps.sh --tests installs it)")
    endif()
    set(PALDRIN_SIGNING ON)
    message(STATUS "Windows programs: signed with ${PALDRIN_SIGN_CERTIFICATE}")
else()
    set(PALDRIN_SIGNING OFF)
    message(STATUS "Windows programs: not signed (no PALDRIN_SIGN_CERTIFICATE and PALDRIN_SIGN_KEY)")
endif()

# Marks a target as a program of the release: signed right after it is linked,
# so that the build's bin folder, the release folder and the archive hold the
# same signed file. A signed program is linked stripped, since stripping it
# afterwards would remove its signature.
function(paldrin_release_program target)
    if(NOT PALDRIN_SIGNING)
        return()
    endif()
    target_link_options(${target} PRIVATE -s)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${PROJECT_SOURCE_DIR}/scripts/sign-windows-program.sh ${PALDRIN_OSSLSIGNCODE}
                ${PALDRIN_SIGN_CERTIFICATE} ${PALDRIN_SIGN_KEY} "${PALDRIN_SIGN_PASSWORD_FILE}"
                $<TARGET_FILE:${target}>
        COMMENT "Signing ${target}"
        VERBATIM)
endfunction()
