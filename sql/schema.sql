-- The repository of published files.
--
-- ARQUIVO holds the repository key (destination folder plus file name); 1000
-- characters leave room for any path while an index on it still fits a page
-- of 8192 bytes.
--
-- DADOS holds one content line as the bytes read. VARCHAR(8190) is the
-- longest text that still takes part in the search condition of updates and
-- deletes, so a line changed by another program since it was read is never
-- overwritten; it also keeps rows and messages small (a VARCHAR(32765) makes
-- every insert, update and fetch several times slower). A longer line is
-- refused with an error, never cut. A database may declare DADOS as a text
-- BLOB instead for lines of any length.
CREATE TABLE REPOSITORIO (
    ID INTEGER,
    ARQUIVO VARCHAR(1000),
    DATA_HORA TIMESTAMP
);

CREATE TABLE REPOSITORIO_DADOS (
    ID INTEGER,
    SEQUENCIA INTEGER,
    DADOS VARCHAR(8190)
);

-- Header look-up by key, and content rows of one file in order: without
-- these every look-up and every row update scans the table.
CREATE INDEX REPOSITORIO_ARQUIVO ON REPOSITORIO (ARQUIVO);
CREATE INDEX REPOSITORIO_DADOS_ID_SEQ ON REPOSITORIO_DADOS (ID, SEQUENCIA);
