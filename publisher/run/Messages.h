#pragma once

// The program's own texts, as bytes in the Windows-1252 code page that all of
// its text is kept in (the comment beside each shows it as it reads).
namespace messages {

// Deliberately the swapper's name: the task bar and the message boxes have always shown it.
inline constexpr char kApplicationTitle[] = "Corvell";

// "Execução não autorizada!"
inline constexpr char kNotAuthorized[] = "Execu\xE7\xE3o n\xE3o autorizada!";

// "Não foi possível conectar no Banco de Dados!" CR LF "O Arquivo de Banco de Dados "
inline constexpr char kConnectFailedHead[] =
    "N\xE3o foi poss\xEDvel conectar no Banco de Dados!\r\nO Arquivo de Banco de Dados ";
// CR "Não Existe ou não foi Encontrado."
inline constexpr char kConnectFailedTail[] = "\rN\xE3o Existe ou n\xE3o foi Encontrado.";

// "Banco de Dados Inválido!"
inline constexpr char kInvalidDatabase[] = "Banco de Dados Inv\xE1lido!";
inline constexpr char kHeaderRefused[] = "Erro ao tentar gravar o Registro: ";
inline constexpr char kHeaderApplyFailed[] = "Erro ao tentar realizar commit no Registro ";
inline constexpr char kContentRefused[] = "Erro ao inserir o Arquivo";
// "Não há identificador livre para o Registro: " name CR LF
// "O maior identificador, 2147483647, já está em uso."
inline constexpr char kNoIdentifierHead[] = "N\xE3o h\xE1 identificador livre para o Registro: ";
inline constexpr char kNoIdentifierTail[] =
    "\r\nO maior identificador, 2147483647, j\xE1 est\xE1 em uso.";
inline constexpr char kContentApplyFailed[] = "Ocorreu um erro ao tentar gravar os Dados.";
// "O Repositório está em uso por outro publicador; o Registro não foi gravado: " name
inline constexpr char kRepositoryBusy[] =
    "O Reposit\xF3rio est\xE1 em uso por outro publicador; o Registro n\xE3o foi gravado: ";
// "Não se sabe se o Registro foi gravado: " name CR LF
// "A conexão caiu antes da resposta à confirmação (commit): atualize de novo ou confira com
// paldrin-cli --verify."
inline constexpr char kCommitUnknownHead[] = "N\xE3o se sabe se o Registro foi gravado: ";
inline constexpr char kCommitUnknownTail[] =
    "\r\nA conex\xE3o caiu antes da resposta \xE0 confirma\xE7\xE3o (commit): atualize de novo "
    "ou confira com paldrin-cli --verify.";

// "Tem Certeza que deseja cancelar a atualização?" CR LF
// "Os Arquivos que ainda não foram enviados não serão atualizados!"
inline constexpr char kConfirmCancel[] =
    "Tem Certeza que deseja cancelar a atualiza\xE7\xE3o?\r\n"
    "Os Arquivos que ainda n\xE3o foram enviados n\xE3o ser\xE3o atualizados!";

inline constexpr char kPagePrincipal[] = "Principal";
inline constexpr char kPageProgresso[] = "Progresso";
inline constexpr char kListFileName[] = "ListaArquivos.txt";
inline constexpr char kLogoFileName[] = "logo.jpg";

} // namespace messages
